#pragma once

// Weights of a point with respect to the triangle (a, b, c): u for a, v for b,
// w for c. Weights from barycentric() sum to 1 up to rounding; a degenerate
// triangle gives infinite or NaN weights. Off the triangle's plane the weights
// are those of the orthogonal projection.

#include "math/Color.h"
#include "math/Vector2.h"
#include "math/Vector3.h"
#include "math/Vector4.h"

struct BarycentricCoord {
    double u;
    double v;
    double w;

    BarycentricCoord(double u, double v, double w);
    BarycentricCoord(const BarycentricCoord& other) = default;
    BarycentricCoord& operator=(const BarycentricCoord& other) = default;

    // (a * u + b * v) + c * w
    Vector2 barycentricInterpolate(const Vector2& a, const Vector2& b, const Vector2& c) const;
    Vector3 barycentricInterpolate(const Vector3& a, const Vector3& b, const Vector3& c) const;
    Vector4 barycentricInterpolate(const Vector4& a, const Vector4& b, const Vector4& c) const;
    Color barycentricInterpolate(const Color& a, const Color& b, const Color& c) const;

    // u and v in [0, 1], w >= 0; false for any NaN weight.
    bool isInside() const;
};

BarycentricCoord barycentric(const Vector2& a, const Vector2& b, const Vector2& c, const Vector2& p);
BarycentricCoord barycentric(const Vector3& a, const Vector3& b, const Vector3& c, const Vector3& p);
BarycentricCoord barycentric(const Vector4& a, const Vector4& b, const Vector4& c, const Vector4& p);
BarycentricCoord barycentric(const Color& a, const Color& b, const Color& c, const Color& p);
