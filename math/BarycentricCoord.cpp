/*
 * Computes the weights of a point relative to a triangle and blends corner values with them, for
 * vectors of two to four components and for colours. The barycentric() overloads share one
 * template, and the barycentricInterpolate() overloads share another, so all types follow the same
 * arithmetic.
 */
#include "math/BarycentricCoord.h"

namespace {

double dot(const Vector2& a, const Vector2& b) { return a.dot(b); }
double dot(const Vector3& a, const Vector3& b) { return a.dot(b); }
double dot(const Vector4& a, const Vector4& b) { return a.dot(b); }
// Alpha counts as a fourth coordinate, so colours that differ only in alpha are distinct points.
double dot(const Color& a, const Color& b) { return a.r() * b.r() + a.g() * b.g() + a.b() * b.b() + a.a() * b.a(); }

// c is the base corner; the weights are those of p projected onto the plane.
template <typename T>
BarycentricCoord weights(const T& a, const T& b, const T& c, const T& p) {
    const T eb = b - c;
    const T ea = a - c;
    const T ep = p - c;
    const double dbb = dot(eb, eb);
    const double daa = dot(ea, ea);
    const double dab = dot(eb, ea);
    const double dbp = dot(eb, ep);
    const double dap = dot(ea, ep);
    // Solves p - c = u * ea + v * eb in the least-squares sense by Cramer's rule. This determinant
    // is zero when the corners are collinear or coincide. With a = (2, 0), b = (0, 4), c = (0, 0)
    // and p = (1, 1) it is 16 * 4 - 0 = 64, giving u = 32 / 64 = 0.5, v = 16 / 64 = 0.25 and w =
    // 0.25.
    const double den = dbb * daa - dab * dab;
    const double u = (dbb * dap - dab * dbp) / den;
    const double v = (daa * dbp - dab * dap) / den;
    return BarycentricCoord(u, v, 1.0 - u - v);
}

template <typename T>
T blend(const BarycentricCoord& k, const T& a, const T& b, const T& c) {
    // The weights are used as given, without being normalised to sum to 1.
    return (a * k.u + b * k.v) + c * k.w;
}

}  // namespace

BarycentricCoord::BarycentricCoord(double u_, double v_, double w_) : u(u_), v(v_), w(w_) {}

Vector2 BarycentricCoord::barycentricInterpolate(const Vector2& a, const Vector2& b, const Vector2& c) const {
    return blend(*this, a, b, c);
}

Vector3 BarycentricCoord::barycentricInterpolate(const Vector3& a, const Vector3& b, const Vector3& c) const {
    return blend(*this, a, b, c);
}

Vector4 BarycentricCoord::barycentricInterpolate(const Vector4& a, const Vector4& b, const Vector4& c) const {
    return blend(*this, a, b, c);
}

Color BarycentricCoord::barycentricInterpolate(const Color& a, const Color& b, const Color& c) const {
    return blend(*this, a, b, c);
}

// Edges and corners count as inside, with no tolerance for rounding. w needs no upper test when
// the weights sum to 1, as u and v are then already non-negative.
bool BarycentricCoord::isInside() const { return u >= 0.0 && u <= 1.0 && v >= 0.0 && v <= 1.0 && w >= 0.0; }

BarycentricCoord barycentric(const Vector2& a, const Vector2& b, const Vector2& c, const Vector2& p) {
    return weights(a, b, c, p);
}

BarycentricCoord barycentric(const Vector3& a, const Vector3& b, const Vector3& c, const Vector3& p) {
    return weights(a, b, c, p);
}

BarycentricCoord barycentric(const Vector4& a, const Vector4& b, const Vector4& c, const Vector4& p) {
    return weights(a, b, c, p);
}

BarycentricCoord barycentric(const Color& a, const Color& b, const Color& c, const Color& p) {
    return weights(a, b, c, p);
}
