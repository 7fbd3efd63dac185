/*
 * Implements a four-channel colour in doubles: parsing from hexadecimal text, channel-wise
 * arithmetic, comparison and interpolation. Results are not clamped, and a negative channel marks
 * a colour as invalid, a state that isInvalid() detects and operator== treats specially.
 */
#include "math/Color.h"

#include <cstdint>

#include "math/MathUtil.h"

namespace {

// The quotient is taken in single precision: "#F80" gives g = 0.5333333611488342.
double channel(std::uint64_t v, int shift, std::uint64_t mask, float maxValue)
{
    return static_cast<double>(static_cast<float>((v >> shift) & mask) / maxValue);
}

} // namespace

Color::Color() : rgba{1.0, 1.0, 1.0, 1.0} {}
Color::Color(double r_, double g_, double b_, double a_) : rgba{r_, g_, b_, a_} {}

Color::Color(const std::string& text) : rgba{1.0, 1.0, 1.0, 1.0}
{
    // Text without a leading '#', including empty text, leaves the colour opaque white.
    if (text.find('#') != 0) {
        return;
    }
    const std::string digits = text.substr(1);
    // Throws std::invalid_argument or std::out_of_range; no colour is made then.
    const std::uint64_t v = std::stoull(digits, nullptr, 16);
    // The number of characters, not the value, selects the layout. Three and six digits leave
    // alpha at 1; other lengths that parse, such as five digits, stay white.
    switch (digits.size()) {
    case 3:
        rgba[0] = channel(v, 8, 0xF, 15.0f);
        rgba[1] = channel(v, 4, 0xF, 15.0f);
        rgba[2] = channel(v, 0, 0xF, 15.0f);
        break;
    case 4:
        rgba[0] = channel(v, 12, 0xF, 15.0f);
        rgba[1] = channel(v, 8, 0xF, 15.0f);
        rgba[2] = channel(v, 4, 0xF, 15.0f);
        rgba[3] = channel(v, 0, 0xF, 15.0f);
        break;
    case 6:
        rgba[0] = channel(v, 16, 0xFF, 255.0f);
        rgba[1] = channel(v, 8, 0xFF, 255.0f);
        rgba[2] = channel(v, 0, 0xFF, 255.0f);
        break;
    case 8:
        // Here alpha comes first, whereas the four-digit form has it last: "#80FF0000" is red with
        // alpha 128 / 255, about 0.502.
        rgba[3] = channel(v, 24, 0xFF, 255.0f);
        rgba[0] = channel(v, 16, 0xFF, 255.0f);
        rgba[1] = channel(v, 8, 0xFF, 255.0f);
        rgba[2] = channel(v, 0, 0xFF, 255.0f);
        break;
    default:
        break;
    }
}

void Color::set(double r_, double g_, double b_, double a_)
{
    rgba[0] = r_;
    rgba[1] = g_;
    rgba[2] = b_;
    rgba[3] = a_;
}

double Color::r() const { return rgba[0]; }
double Color::g() const { return rgba[1]; }
double Color::b() const { return rgba[2]; }
double Color::a() const { return rgba[3]; }

Color Color::operator+(const Color& o) const
{
    return Color(rgba[0] + o.rgba[0], rgba[1] + o.rgba[1], rgba[2] + o.rgba[2], rgba[3] + o.rgba[3]);
}

// A channel can go below zero, which makes the result invalid: 0.2 - 0.5 gives -0.3.
Color Color::operator-(const Color& o) const
{
    return Color(rgba[0] - o.rgba[0], rgba[1] - o.rgba[1], rgba[2] - o.rgba[2], rgba[3] - o.rgba[3]);
}

Color Color::operator*(const Color& o) const
{
    return Color(rgba[0] * o.rgba[0], rgba[1] * o.rgba[1], rgba[2] * o.rgba[2], rgba[3] * o.rgba[3]);
}

Color Color::operator*(double s) const
{
    return Color(rgba[0] * s, rgba[1] * s, rgba[2] * s, rgba[3] * s);
}

// One negative channel is enough. NaN is not less than zero, so it does not count as invalid.
bool Color::isInvalid() const
{
    for (double component : rgba) {
        if (component < 0) {
            return true;
        }
    }
    return false;
}

void Color::setInvalid() { set(-1.0, -1.0, -1.0, -1.0); }

bool Color::operator==(const Color& o) const
{
    // Two invalid colours are equal whatever their channels hold; otherwise all four channels are
    // compared approximately.
    if (isInvalid() && o.isInvalid()) {
        return true;
    }
    for (int i = 0; i < 4; ++i) {
        if (!MathUtil::fuzzyEqual(rgba[i], o.rgba[i])) {
            return false;
        }
    }
    return true;
}

Color Color::lerp(const Color& from, const Color& to, double t)
{
    const double tc = MathUtil::clamp(t, 0.0, 1.0);
    // This weight is rounded to single precision while tc stays double, so the two may not sum to
    // exactly 1: t = 0.1 gives about 0.89999998 and 0.1. At t = 0 and t = 1 both weights are
    // exact. Dropping the cast would change results in the low digits.
    const double w = static_cast<float>(1.0 - tc);
    Color result;
    for (int i = 0; i < 4; ++i) {
        result.rgba[i] = from.rgba[i] * w + to.rgba[i] * tc;
    }
    return result;
}
