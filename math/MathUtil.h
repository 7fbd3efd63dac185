#pragma once

#include <limits>

// Scalar helpers on doubles shared by the math types and the effects.
// Angles are radians unless a name says degrees. The wrappers return exactly
// what the standard double-precision function of the same name returns; the
// others are single expressions whose exact form is part of the contract
// (which argument wins a tie or carries a NaN). Nothing allocates or throws.

namespace MathUtil {

inline constexpr double maxDouble = std::numeric_limits<double>::max();
// Smallest positive normal double.
inline constexpr double minDouble = std::numeric_limits<double>::min();

double cos(double radians);
double sin(double radians);
double tan(double radians);
// No clamping of the argument.
double asin(double v);
double acos(double v);
double atan2(double y, double x);
double sqrt(double v);
double floor(double v);
double exp(double v);
double log(double v);
double pow(double base, double exponent);
// x - n * y with n = x / y truncated toward zero; the sign of x.
double fmod(double x, double y);
// Halfway cases away from zero.
double round(double v);

// v >= 0 ? v : -v
double abs(double v);
// Times 0.017453292519943, slightly below pi / 180: 180 gives 3.1415926535897403.
double degToRad(double degrees);
// Times 57.29577951308232, the double nearest 180 / pi.
double radToDeg(double radians);
// abs(a - b) <= 1e-12, absolute; false for NaN.
bool fuzzyEqual(double a, double b);
// lo > v ? lo : (v > hi ? hi : v): the lower bound is tested first.
double clamp(double v, double lo, double hi);
// a > b ? a : b
double max(double a, double b);
// a > b ? b : a
double min(double a, double b);
// a * (1 - t) + b * t, t not clamped.
double lerp(double a, double b, double t);

} // namespace MathUtil
