// Supermath2d: the program's numeric utility module.
//
// The absent-number marker, number parsing and formatting, statistics that skip
// absent values, fills and copies, small numeric routines, singular value
// decomposition, cubic splines, table lookup and the modified Bessel functions.
// Everything here is toolkit-free and, except the spline evaluator, reentrant.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "base/DynArray.h"

namespace xbr {

// An absent number in every data column, coordinate and result.
inline constexpr double MissingValue = 123456789.0;

inline bool IsMissing(double v) { return v == MissingValue; }

// ---------------------------------------------------------------- text and numbers

// Converts text as a decimal number after replacing its first "," by ".".
// Returns MissingValue when the text does not convert or lies outside the
// bounds: min == max means no bounds; otherwise a bound equal to exactly 0 does
// not apply. Non-finite results ("nan", "inf") count as not converting.
double ParseFloatInRange(std::string_view text, bool inclusive = true, double min = 0.0,
                         double max = 0.0);

// Fixed-point text with digits (+ automatic extra) decimals; "*" for MissingValue.
std::string FormatReal(int digits, bool autoDigits, double value);
// General ("%g"-style) text with the given precision; "*" for MissingValue.
std::string FormatGeneral(int precision, double value);
// Default real output of text files: scientific notation, 23 characters wide,
// a leading blank for non-negative numbers, four-digit exponent.
std::string FormatDefaultReal(double value);

// Splits at runs of blanks and tabs.
arofstrM ParseWords(std::string_view text, int skip = 0);
arofdoubleM ParseReals(std::string_view text, int skip = 0);
arofintM ParseInts(std::string_view text, int skip = 0);
arofcomplexM ParseComplexes(std::string_view text, int skip = 0);
arofboolM ParseBools(std::string_view text, int skip = 0);

std::string JoinComplexes(std::string_view prefix, int digits, bool autoDigits,
                          const arofcomplexM& pairs);
std::string JoinReals(std::string_view prefix, int precision, const arofdoubleM& values);

// Rounds to the nearest integer, halves to the even neighbour.
std::int64_t RoundHalfEven(double v);

// ---------------------------------------------------------------- statistics

int CountValid(const arofdoubleM& values);
double SumValid(const arofdoubleM& values);
double MeanValid(const arofdoubleM& values);
double RobustCentre(const arofdoubleM& values);
double MaxOf(const arofdoubleM& values, int filter);
double MinOf(const arofdoubleM& values, int filter);
double MatrixMaxOf(const ararofdoubleM& rows);
double MatrixMinOf(const ararofdoubleM& rows);

// ---------------------------------------------------------------- fills and copies

void FillReals(arofdoubleM& values, double v);
void FillInts(arofintM& values, std::int32_t v);
void FillBools(arofboolM& values, bool v);
void FillComplexes(arofcomplexM& values, ComplexM v);
void FillSingles(arofsingleM& values, float v);
void FillMatrix(ararofdoubleM& rows, double v);

arofdoubleM CopyReals(const arofdoubleM& values);
arofintM CopyInts(const arofintM& values);
arofboolM CopyBools(const arofboolM& values);
arofcomplexM CopyComplexes(const arofcomplexM& values);
ararofdoubleM CopyMatrix(const ararofdoubleM& rows);
ararofboolM CopyBoolMatrix(const ararofboolM& rows);
ararofcomplexM CopyComplexMatrix(const ararofcomplexM& rows);

arofdoubleM InsertReal(const arofdoubleM& values, int index, double v);
arofdoubleM DeleteReal(const arofdoubleM& values, int index);
arofboolM DeleteBool(const arofboolM& values, int index);

void SwapPair(double& a, double& b);
void SwapInt(std::int32_t& a, std::int32_t& b);
void SwapComplex(ComplexM& a, ComplexM& b);

// ---------------------------------------------------------------- small numeric routines

double LinearInterpolate(double x, double xa, double xb, double ya, double yb);
double TableLookup(const arofdoubleM& xs, const arofdoubleM& ys, double x);
arofdoubleM TableLookupMany(const arofdoubleM& xs, const arofdoubleM& ys, const arofdoubleM& x);
double TableLookupPairs(const arofcomplexM& pairs, double x);

double SignOf(double v);
double SignTransfer(double a, double b);
double Larger(double a, double b);
double SignedLog(double v, double a);
double SignedLogInverse(double y, double a);
arofdoubleM ExpAll(const arofdoubleM& values);
ComplexM MakeComplex(double re, double im);
ComplexM ComplexSub(ComplexM a, ComplexM b);

// n + 1 colours interpolated from the first m (+1) palette colours.
// Colours are 0x00BBGGRR integers.
arofintM ColourRamp(int n, const arofintM& palette, int m);

// ---------------------------------------------------------------- linear algebra

// a (m x n, rows) is replaced by U, w receives n singular values, v the n x n V.
void SvdDecompose(ararofdoubleM& a, arofdoubleM& w, ararofdoubleM& v);
arofdoubleM SvdBackSubstitute(const ararofdoubleM& u, const arofdoubleM& w,
                              const ararofdoubleM& v, const arofdoubleM& b);
// Square system, singular values below 1e-8 of the largest truncated.
arofdoubleM SvdSolve(const ararofdoubleM& a, const arofdoubleM& b);

// ---------------------------------------------------------------- cubic splines

struct SplineCoefficientsResult {
  arofdoubleM b, c, d;
};
SplineCoefficientsResult SplineCoefficients(const arofdoubleM& x, const arofdoubleM& y);
// `interval`, when given, is the caller's memory of the interval [x[i - 1], x[i]]
// found by its previous call (any start value will do): points visited in
// order then cost no bisection.
double SplineValue(const arofdoubleM& x, const arofdoubleM& y, const arofdoubleM& b,
                   const arofdoubleM& c, const arofdoubleM& d, double s, int* interval = nullptr);
double SplineInterpolate(const arofdoubleM& x, const arofdoubleM& y, double s);

// ---------------------------------------------------------------- Bessel functions

double BesselI0(double x);
double BesselI1(double x);
double BesselK0(double x);
double BesselK1(double x);

}  // namespace xbr
