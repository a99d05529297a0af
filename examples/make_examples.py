#!/usr/bin/env python3
"""Writes the example surveys of this folder.

The apparent resistivities are synthetic: a 100 ohm-m background with a smooth
conductive low centred between the boreholes (and a chargeable zone in the
polarizability example). They are for trying the program, not field data.
Run from anywhere: python3 examples/make_examples.py
"""
import math
import os

HERE = os.path.dirname(os.path.abspath(__file__))
MISSING = None

HOLES = (0.0, 10.0)
DEPTHS = [float(d) for d in range(1, 11)]
SURFACE = [float(x) for x in range(0, 11)]


def fmt(v):
    if v is None:
        return "*"
    return f"{v:.2f}"


def pseudo_position(pts):
    pts = [p for p in pts if p is not None]
    return (sum(p[0] for p in pts) / len(pts), sum(p[1] for p in pts) / len(pts))


def synthetic_roa(c1, c2, p1, p2):
    x, z = pseudo_position([c1, c2, p1, p2])
    d2 = (x - 5.0) ** 2 + (z - 5.0) ** 2
    return 100.0 * (1.0 - 0.45 * math.exp(-d2 / 8.0))


def synthetic_eta(c1, c2, p1, p2):
    x, z = pseudo_position([c1, c2, p1, p2])
    d2 = (x - 4.0) ** 2 + (z - 6.0) ** 2
    return 2.0 + 6.0 * math.exp(-d2 / 6.0)


def crosshole_measurements():
    """(C1, C2, P1, P2) tuples of (x, z) points; None for an absent electrode."""
    out = []
    a, b = HOLES
    # Bipole-bipole across the holes: adjacent current pair in one hole,
    # adjacent potential pair in the other, both directions.
    for src, rec in ((a, b), (b, a)):
        for i in range(len(DEPTHS) - 1):
            for j in range(len(DEPTHS) - 1):
                out.append(((src, DEPTHS[i]), (src, DEPTHS[i + 1]),
                            (rec, DEPTHS[j]), (rec, DEPTHS[j + 1])))
    # Borehole pole to surface dipoles.
    for i in range(0, len(DEPTHS), 2):
        for k in range(1, len(SURFACE) - 2):
            out.append(((a, DEPTHS[i]), None, (SURFACE[k], 0.0), (SURFACE[k + 1], 0.0)))
    # Surface dipole-dipole, a = 1, n = 1..4.
    for k in range(len(SURFACE) - 3):
        for n in range(1, 5):
            if k + 2 + n < len(SURFACE):
                out.append(((SURFACE[k], 0.0), (SURFACE[k + 1], 0.0),
                            (SURFACE[k + 1 + n], 0.0), (SURFACE[k + 2 + n], 0.0)))
    return out


def native_line(m, values, profile=0):
    c1, c2, p1, p2 = m
    xs = [c1[0], c2[0] if c2 else None, p1[0], p2[0] if p2 else None]
    zs = [c1[1], c2[1] if c2 else None, p1[1], p2[1] if p2 else None]
    return " ".join([str(profile)] + [fmt(v) for v in xs + zs] + values)


def write(name, text):
    with open(os.path.join(HERE, name), "w", newline="\n") as f:
        f.write(text)


def two_boreholes_native(ms):
    lines = ["prof  C1x  C2x P1x  P2x C1z  C2z  P1z  P2z  ro_a  weight"]
    for m in ms:
        lines.append(native_line(m, [f"{synthetic_roa(*m):.5g}", "1"]))
    write("crosshole-two-boreholes.xbr", "\n".join(lines) + "\n")


def two_boreholes_dat(ms):
    lines = ["Two boreholes with surface electrodes", "1.0", "12", str(len(ms)), "1", "0",
             "Surface electrodes", str(len(SURFACE))]
    lines += [f"{x:.1f},0.0" for x in SURFACE]
    lines.append("Measured data")
    for c1, c2, p1, p2 in ms:
        pts = [c1, c2, p1, p2] if c2 else [c1, p1, p2]
        coords = " ".join(f"{p[0]:.2f} {p[1]:.2f}" for p in pts)
        lines.append(f"{len(pts)} {coords} {synthetic_roa(c1, c2, p1, p2):.5g}")
    lines += ["0", "0", "0", "0"]
    write("crosshole-two-boreholes.dat", "\n".join(lines) + "\n")


def polarizability(ms):
    lines = ["prof  C1x  C2x P1x  P2x C1z  C2z  P1z  P2z  ro_a  eta_a  weight"]
    for m in ms:
        lines.append(native_line(m, [f"{synthetic_roa(*m):.5g}", f"{synthetic_eta(*m):.4g}", "1"]))
    write("crosshole-polarizability.xbr", "\n".join(lines) + "\n")


def topography_with_model():
    # Surface Wenner profile over a slope, electrodes every 2 m.
    xs = [2.0 * i for i in range(11)]
    lines = ["prof  C1x  C2x P1x  P2x C1z  C2z  P1z  P2z  ro_a  weight"]
    for a in (1, 2, 3):
        for i in range(len(xs) - 3 * a):
            c1, p1, p2, c2 = xs[i], xs[i + a], xs[i + 2 * a], xs[i + 3 * a]
            mid = (c1 + c2) / 2
            roa = 100.0 * (1.0 - 0.3 * math.exp(-((mid - 10.0) ** 2) / 10.0) * (1 - 0.15 * (a - 1)))
            lines.append(" ".join(["0", fmt(c1), fmt(c2), fmt(p1), fmt(p2),
                                   "0.00", "0.00", "0.00", "0.00", f"{roa:.5g}", "1"]))
    lines.append("topo")
    for x in xs:
        lines.append(f"{x:.1f} {10.0 - 0.3 * x:.1f}")
    lines.append("model")
    mx = [float(x) for x in range(0, 22, 2)]
    mz = [0.0, 1.0, 2.0, 3.5, 5.0, 7.0]
    lines.append(" ".join(f"{v:.2f}" for v in mx))
    lines.append(" ".join(f"{v:.2f}" for v in mz))
    lines.append("100 10 1000 1")
    for i in range(len(mx) - 1):
        cx = (mx[i] + mx[i + 1]) / 2
        row = []
        for j in range(len(mz) - 1):
            cz = (mz[j] + mz[j + 1]) / 2
            row.append("30" if 8 <= cx <= 12 and 1 <= cz <= 3.5 else "100")
        lines.append(" ".join(row))
    for i in range(len(mx) - 1):
        lines.append(" ".join(["1.000 100000.000"] * (len(mz) - 1)))
    write("slope-with-model.xbr", "\n".join(lines) + "\n")


def main():
    ms = crosshole_measurements()
    two_boreholes_native(ms)
    two_boreholes_dat(ms)
    polarizability(ms)
    topography_with_model()


if __name__ == "__main__":
    main()
