/*
 * Thin wrappers over the standard maths functions, plus small comparison, clamping and
 * interpolation expressions whose results for ties and NaN follow from the order of their tests.
 */
#include "math/MathUtil.h"

#include <cmath>

namespace MathUtil {

// The std:: prefix matters: a bare cos would find this function itself and recurse.
double cos(double radians) { return std::cos(radians); }
double sin(double radians) { return std::sin(radians); }
double tan(double radians) { return std::tan(radians); }
double asin(double v) { return std::asin(v); }
double acos(double v) { return std::acos(v); }
double atan2(double y, double x) { return std::atan2(y, x); }
double sqrt(double v) { return std::sqrt(v); }
double floor(double v) { return std::floor(v); }
double exp(double v) { return std::exp(v); }
double log(double v) { return std::log(v); }
double pow(double base, double exponent) { return std::pow(base, exponent); }
double fmod(double x, double y) { return std::fmod(x, y); }
double round(double v) { return std::round(v); }

// Negative zero passes v >= 0 and so keeps its sign.
double abs(double v) { return v >= 0 ? v : -v; }

// The short factor is part of every degree-based result (180 gives
// 3.1415926535897403); it must not become a full-precision pi / 180.
double degToRad(double degrees) { return degrees * 0.017453292519943; }
double radToDeg(double radians) { return radians * 57.29577951308232; }

// Two equal infinities compare false, since their difference is NaN.
bool fuzzyEqual(double a, double b) { return abs(a - b) <= 1e-12; }

// NaN fails both tests and is returned.
double clamp(double v, double lo, double hi) { return lo > v ? lo : (v > hi ? hi : v); }
// With a NaN on either side this returns b, whereas min returns a.
double max(double a, double b) { return a > b ? a : b; }
double min(double a, double b) { return a > b ? b : a; }
double lerp(double a, double b, double t) { return a * (1 - t) + b * t; }

} // namespace MathUtil
