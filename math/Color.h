#pragma once

#include <string>

// RGBA colour of doubles, nominally 0..1 and never clamped. A colour with any
// negative component is invalid; setInvalid marks all four -1.
//
// A plain value. Nothing allocates or throws except the constructor from
// text, which raises std::stoull's std::invalid_argument and
// std::out_of_range. An operand may be the receiver itself.

struct Color {
    // r, g, b, a at index 0..3.
    double rgba[4];

    // Opaque white.
    Color();
    Color(double r, double g, double b, double a);
    // "#RGB", "#RGBA", "#RRGGBB" or "#AARRGGBB"; white for any other length
    // or without a leading '#'. Components are quotients in single precision.
    explicit Color(const std::string& text);
    Color(const Color& other) = default;
    Color& operator=(const Color& other) = default;

    void set(double r, double g, double b, double a);
    double r() const;
    double g() const;
    double b() const;
    double a() const;

    Color operator+(const Color& o) const;
    Color operator-(const Color& o) const;
    Color operator*(const Color& o) const;
    Color operator*(double s) const;

    // Any component below 0; NaN counts as valid.
    bool isInvalid() const;
    void setInvalid();
    // Two invalid colours are equal; otherwise fuzzyEqual per component.
    bool operator==(const Color& o) const;
    // t clamped to 0..1; the weight 1 - t is rounded to single precision.
    static Color lerp(const Color& from, const Color& to, double t);
};
