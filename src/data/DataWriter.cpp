// Writer of the native ".xbr" file.
#include "data/DataWriter.h"

#include <cmath>
#include <filesystem>

#include "data/AtomicFile.h"

namespace xbr {

namespace {

// The header row is chosen by SresHeader and HasEta; the eta column appears only with HasEta,
// matching the per-row eta value written below.
constexpr const char* kHeaderSresEta =
    "prof  C1x  C2x P1x  P2x C1z  C2z  P1z  P2z  sres  eta_a  weight";
constexpr const char* kHeaderSres = "prof  C1x  C2x P1x  P2x C1z  C2z  P1z  P2z  sres  weight";
constexpr const char* kHeaderResEta =
    "prof  C1x  C2x P1x  P2x C1z  C2z  P1z  P2z  res  eta_a  weight";
constexpr const char* kHeaderRes = "prof  C1x  C2x P1x  P2x C1z  C2z  P1z  P2z  res  weight";

// An index outside the array gives MissingValue, so a source whose value arrays are shorter than
// ReceiverCount still writes a full row. For example, r = 3 with Length() 3 writes the missing
// marker.
double At(const arofdoubleM& values, int r) {
  return r >= 0 && r < values.Length() ? values[static_cast<std::size_t>(r)] : MissingValue;
}

// The same fallback for positions: both parts become MissingValue.
ComplexM At(const arofcomplexM& values, int r) {
  return r >= 0 && r < values.Length() ? values[static_cast<std::size_t>(r)]
                                       : ComplexM{MissingValue, MissingValue};
}

// A model number that happens to equal the absent-number marker would be
// written "*" and break the row's count on reading; the neighbouring double
// is written instead (the difference is far below the printed precision).
double ModelNumber(double v) { return v == MissingValue ? std::nextafter(v, 0.0) : v; }

// Grid-line coordinates separated by single spaces; an empty array gives an empty string.
std::string JoinGrid(const arofdoubleM& lines) {
  std::string s;
  for (int i = 0; i < lines.Length(); ++i) {
    if (i > 0) s += ' ';
    s += FormatReal(2, true, lines[static_cast<std::size_t>(i)]);
  }
  return s;
}

// Value rows (one per grid column) and limit rows of one family.
void AppendFamilyRows(std::string& out, const ararofdoubleM& values, const ararofcomplexM& limits) {
  // All value rows come first, one line per column, then all limit rows. Each limit cell writes
  // two numbers (re, then im), so a column of n cells puts 2n numbers on its line.
  for (const arofdoubleM& column : values) {
    for (int j = 0; j < column.Length(); ++j) {
      if (j > 0) out += ' ';
      out += FormatGeneral(5, ModelNumber(column[static_cast<std::size_t>(j)]));
    }
    out += '\n';
  }
  for (const arofcomplexM& column : limits) {
    for (int j = 0; j < column.Length(); ++j) {
      if (j > 0) out += ' ';
      const ComplexM b = column[static_cast<std::size_t>(j)];
      out += FormatReal(3, true, ModelNumber(b.re));
      out += ' ';
      out += FormatReal(3, true, ModelNumber(b.im));
    }
    out += '\n';
  }
}

}  // namespace

// std::filesystem replaces only the last extension, so "a.b.dat" becomes "a.b.xbr". A replacement
// without a leading dot still gets one.
std::string ReplaceExtension(const std::string& path, const std::string& extension) {
  std::filesystem::path p(path);
  p.replace_extension(extension);
  return p.string();
}

bool NativeFileText(const SurveyDataset& ds, bool observed, bool withModel, std::string& text,
                    std::string* reason) {
  const auto fail = [&](const std::string& why) {
    if (reason) *reason = why;
    return false;
  };
  // Cell counts are grid lines minus one, so 11 ModelX lines give 10 columns. An empty ModelX
  // gives -1, which the check below refuses.
  const int columns = ds.ModelX.Length() - 1;
  const int rows = ds.ModelZ.Length() - 1;
  if (withModel) {
    if (columns < 1 || rows < 1) return fail("the model has fewer than two grid lines");
    // The polarizability family is checked only when HasEta, the same condition under which it is
    // written later.
    const int families = ds.HasEta ? 2 : 1;
    for (int f = 0; f < families; ++f) {
      if (!HasShape(ds.ModelValues[static_cast<std::size_t>(f)], columns, rows) ||
          !HasShape(ds.ModelLimits[static_cast<std::size_t>(f)], columns, rows))
        return fail(std::string("the ") + (f == 0 ? "resistivity" : "polarizability") +
                    " model does not match its grid");
    }
  }

  // In polarizability mode the two families are exchanged in place: the plain
  // resistances then sit in resEta/resEtaCalc and the apparent
  // polarizabilities in roa/roaCalc.
  const bool swapped = ds.ParameterMode == 1;

  // The text is built locally and moved into `text` only on success, so a refused model leaves
  // `text` as it was.
  std::string out;
  if (ds.SresHeader)
    out += ds.HasEta ? kHeaderSresEta : kHeaderSres;
  else
    out += ds.HasEta ? kHeaderResEta : kHeaderRes;
  out += '\n';

  for (const source& s : ds.Sources) {
    const arofdoubleM& resistance =
        observed ? (swapped ? s.resEta : s.res) : (swapped ? s.resEtaCalc : s.resCalc);
    const arofdoubleM& eta =
        observed ? (swapped ? s.roa : s.etaa) : (swapped ? s.roaCalc : s.etaaCalc);
    for (int r = 0; r < s.ReceiverCount(); ++r) {
      const ComplexM p1 = At(s.p1xz, r);
      const ComplexM p2 = At(s.p2xz, r);
      // A missing profile entry is written as 0.
      const std::int32_t profile =
          r < s.profile.Length() ? s.profile[static_cast<std::size_t>(r)] : 0;
      out += std::to_string(profile);
      out += ' ';
      // The eight coordinates are the x values of C1, C2, P1 and P2, then their z values. The
      // potential electrodes' x is taken from re and z from im.
      for (const double v : {s.c1x, s.c2x, p1.re, p2.re, s.c1z, s.c2z, p1.im, p2.im}) {
        out += FormatReal(2, true, v);
        out += ' ';
      }
      out += FormatGeneral(5, At(resistance, r));
      out += ' ';
      if (ds.HasEta) {
        out += FormatGeneral(5, At(eta, r));
        out += ' ';
      }
      // Weights keep one significant digit.
      out += FormatGeneral(1, At(s.weight, r));
      out += '\n';
    }
  }

  // Each extra node is one line marked "***", re then im.
  for (const ComplexM& node : ds.ExtraNodes) {
    out += "*** ";
    out += FormatDefaultReal(node.re);
    out += ' ';
    out += FormatDefaultReal(node.im);
    out += '\n';
  }

  // The "topo" section is written only when there are points.
  if (!ds.Topography.empty()) {
    out += "topo\n";
    for (const ComplexM& point : ds.Topography) {
      out += FormatReal(1, true, point.re);
      out += ' ';
      out += FormatReal(1, true, point.im);
      out += '\n';
    }
  }

  if (withModel) {
    out += "model\n";
    out += JoinGrid(ds.ModelX);
    out += '\n';
    out += JoinGrid(ds.ModelZ);
    out += '\n';
    // The first family's line carries the topography coefficient; the second family's line at 211
    // ends after its colour range.
    out += FormatGeneral(5, ds.StartValue[0]) + ' ' + FormatGeneral(5, ds.ColourRange[0].re) + ' ' +
           FormatGeneral(5, ds.ColourRange[0].im) + ' ' + FormatGeneral(4, ds.TopoCoefficient);
    out += '\n';
    AppendFamilyRows(out, ds.ModelValues[0], ds.ModelLimits[0]);
    if (ds.HasEta) {
      out += FormatGeneral(5, ds.StartValue[1]) + ' ' + FormatGeneral(5, ds.ColourRange[1].re) +
             ' ' + FormatGeneral(5, ds.ColourRange[1].im);
      out += '\n';
      AppendFamilyRows(out, ds.ModelValues[1], ds.ModelLimits[1]);
    }
  }

  text = std::move(out);
  if (reason) reason->clear();
  return true;
}

bool WriteDataFile(const std::string& path, const SurveyDataset& ds, bool observed, bool withModel,
                   std::string* reason) {
  std::string text;
  // Nothing is written when the text cannot be produced; the reason then comes from
  // NativeFileText.
  if (!NativeFileText(ds, observed, withModel, text, reason)) return false;
  return WriteFileAtomically(path, text, reason);
}

}  // namespace xbr
