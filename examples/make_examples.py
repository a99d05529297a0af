#!/usr/bin/env python3
"""Writes the example surveys of this folder.

The apparent resistivities are modelled with the program's own forward engine
(xbr2d forward) over a simple model: a 100 ohm-m background with a 10 ohm-m
block between the boreholes (and, for the surface line, a 30 ohm-m block below
the slope), with 1 % Gaussian noise added. The apparent polarizabilities of
the polarizability example are synthetic (a smooth chargeable zone), not
modelled. They are for trying the program, not field data.

Run after building: python3 examples/make_examples.py [path/to/xbr2d]
"""
import math
import os
import random
import subprocess
import sys
import tempfile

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


XBR2D = os.path.join(HERE, "..", "build", "xbr2d")
NOISE = random.Random(7)
MODELLED = {}


def key(c1, c2, p1, p2):
    pts = frozenset(p for p in (p1, p2) if p is not None)
    return (c1, c2, pts)


def forward_table(path):
    """(key -> modelled apparent resistivity) from xbr2d forward --table."""
    out = subprocess.run([XBR2D, "forward", path, "--table"], check=True,
                         capture_output=True, text=True).stdout.splitlines()
    table = {}
    for line in out[1:]:
        if line.startswith("misfit"):
            continue
        f = line.split("\t")
        num = [None if v == "*" else round(float(v), 6) for v in f[:8]]
        c1 = (num[0], num[1])
        c2 = (num[2], num[3]) if num[2] is not None else None
        p1 = (num[4], num[5])
        p2 = (num[6], num[7]) if num[6] is not None else None
        table[key(c1, c2, p1, p2)] = float(f[10])
    return table


def block_model_lines():
    """Model section: 0.5 m cells over both holes, 10 ohm-m block at x 4-6 m, z 4-7 m."""
    xs = [0.5 * i for i in range(21)]
    zs = [0.5 * j for j in range(23)]
    lines = ["model", " ".join(f"{v:.2f}" for v in xs), " ".join(f"{v:.2f}" for v in zs),
             "100 10 1000 1"]
    for i in range(len(xs) - 1):
        cx = (xs[i] + xs[i + 1]) / 2
        row = []
        for j in range(len(zs) - 1):
            cz = (zs[j] + zs[j + 1]) / 2
            row.append("10" if 4 <= cx <= 6 and 4 <= cz <= 7 else "100")
        lines.append(" ".join(row))
    for i in range(len(xs) - 1):
        lines.append(" ".join(["0.000 0.000"] * (len(zs) - 1)))
    return lines


def model_crosshole(ms):
    lines = ["prof  C1x  C2x P1x  P2x C1z  C2z  P1z  P2z  ro_a  weight"]
    for m in ms:
        lines.append(native_line(m, ["100", "1"]))
    lines += block_model_lines()
    with tempfile.NamedTemporaryFile("w", suffix=".xbr", delete=False) as f:
        f.write("\n".join(lines) + "\n")
        path = f.name
    try:
        MODELLED.update(forward_table(path))
    finally:
        os.remove(path)


def rounded(p):
    return None if p is None else (round(p[0], 6), round(p[1], 6))


def synthetic_roa(c1, c2, p1, p2):
    value = MODELLED[key(rounded(c1), rounded(c2), rounded(p1), rounded(p2))]
    return value * (1.0 + 0.01 * NOISE.gauss(0.0, 1.0))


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


def topography_with_model_modelled(path):
    """Replaces the slope example's apparent resistivities by modelled ones."""
    table = forward_table(path)
    with open(path) as f:
        lines = f.read().splitlines()
    out = [lines[0]]
    i = 1
    while i < len(lines) and lines[i] != "topo":
        f_ = lines[i].split()
        num = [None if v == "*" else round(float(v), 6) for v in f_[1:9]]
        c1 = (num[0], num[4]); c2 = (num[1], num[5]); p1 = (num[2], num[6]); p2 = (num[3], num[7])
        roa = table[key(c1, c2, p1, p2)] * (1.0 + 0.01 * NOISE.gauss(0.0, 1.0))
        f_[9] = f"{roa:.5g}"
        out.append(" ".join(f_))
        i += 1
    out += lines[i:]
    with open(path, "w", newline="\n") as f:
        f.write("\n".join(out) + "\n")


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
    global XBR2D
    if len(sys.argv) > 1:
        XBR2D = sys.argv[1]
    ms = crosshole_measurements()
    model_crosshole(ms)
    two_boreholes_native(ms)
    NOISE.seed(7)
    two_boreholes_dat(ms)
    NOISE.seed(7)
    polarizability(ms)
    topography_with_model()
    topography_with_model_modelled(os.path.join(HERE, "slope-with-model.xbr"))


if __name__ == "__main__":
    main()
