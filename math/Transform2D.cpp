/*
 * Composes, inverts and applies affine maps of the plane. The set-style builders overwrite the
 * whole receiver, whereas rotate, scale, the shears and translate each build a one-step map and
 * pass it to multiply, so the step acts in the receiver's own local axes. Because of that, the
 * order of calls matters: the last step added is the first one a point goes through. Points are
 * then mapped by mapPoint or, in place, by applyTo.
 */
#include "math/Transform2D.h"

#include <cmath>

#include "math/MathUtil.h"
#include "math/Vector2.h"

Transform2D::Transform2D(bool identity)
    : a(identity ? 1 : 0), c(0), tx(0), b(0), d(identity ? 1 : 0), ty(0)
{
}

Transform2D::Transform2D(double a_, double b_, double c_, double d_, double tx_, double ty_)
    : a(a_), c(c_), tx(tx_), b(b_), d(d_), ty(ty_)
{
}

void Transform2D::set(double a_, double b_, double c_, double d_, double tx_, double ty_)
{
    a = a_;
    b = b_;
    c = c_;
    d = d_;
    tx = tx_;
    ty = ty_;
}

// Writes rotation times scale straight into the four linear fields, so no old state survives.
void Transform2D::fromLayer(const Vector2& anchor, const Vector2& position, const Vector2& scale_,
                            double rotation)
{
    const double r = MathUtil::degToRad(rotation);
    const double cs = MathUtil::cos(r);
    const double sn = MathUtil::sin(r);
    a = cs * scale_.x;
    b = sn * scale_.x;
    c = -(sn * scale_.y);
    d = cs * scale_.y;
    tx = position.x;
    ty = position.y;
    // Must come last: translate applies before what is already there, which makes the anchor land
    // on position. With anchor (10, 0), scale 2, no rotation and position (100, 50), tx becomes 2
    // * -10 + 100 = 80, and the anchor maps to 2 * 10 + 80 = 100.
    translate(-anchor.x, -anchor.y);
}

void Transform2D::multiply(const Transform2D& other)
{
    // other may be the receiver: read all of it before writing.
    const Transform2D o = other;
    const Transform2D m = *this;
    a = o.a * m.a + o.b * m.c;
    c = o.c * m.a + o.d * m.c;
    tx = (o.tx * m.a + o.ty * m.c) + m.tx;
    b = o.a * m.b + o.b * m.d;
    d = o.c * m.b + o.d * m.d;
    ty = (o.tx * m.b + o.ty * m.d) + m.ty;
}

// The mirror image of multiply, with the roles of o and m exchanged; use it to add a step after
// the existing map, in the outer frame.
void Transform2D::concat(const Transform2D& other)
{
    const Transform2D o = other;
    const Transform2D m = *this;
    a = m.a * o.a + m.b * o.c;
    c = m.c * o.a + m.d * o.c;
    tx = (m.tx * o.a + m.ty * o.c) + o.tx;
    b = m.a * o.b + m.b * o.d;
    d = m.c * o.b + m.d * o.d;
    ty = (m.tx * o.b + m.ty * o.d) + o.ty;
}

bool Transform2D::operator==(const Transform2D& other) const
{
    return MathUtil::fuzzyEqual(a, other.a) && MathUtil::fuzzyEqual(c, other.c)
        && MathUtil::fuzzyEqual(tx, other.tx) && MathUtil::fuzzyEqual(b, other.b)
        && MathUtil::fuzzyEqual(d, other.d) && MathUtil::fuzzyEqual(ty, other.ty);
}

Transform2D Transform2D::inverse() const
{
    Transform2D result(true);
    // The return value can be ignored because a failed invert leaves result as the identity it
    // started as.
    invert(result);
    return result;
}

bool Transform2D::invert(Transform2D& out) const
{
    const double det = a * d - c * b;
    // The limit is on the determinant, which is an area factor: a scale of 0.0005 on both axes
    // gives 2.5e-7 and counts as singular.
    if (-1e-6 < det && det < 1e-6) {
        return false;
    }
    const double inv = 1.0 / det;
    // out may be the receiver: form every field before storing.
    const Transform2D result((d * inv), ((-b) * inv), ((-c) * inv), (a * inv),
                             ((c * ty - d * tx) * inv), ((b * tx - a * ty) * inv));
    // For scale 2 with tx = 6, the determinant is 4 and the stored result has a = 0.5 and tx = -3,
    // which undoes x' = 2x + 6.
    out = result;
    return true;
}

Vector2 Transform2D::mapPoint(const Vector2& p) const
{
    return Vector2(a * p.x + c * p.y + tx, b * p.x + d * p.y + ty);
}

void Transform2D::mapPoint(double x, double y, double& outX, double& outY) const
{
    outX = a * x + c * y + tx;
    outY = b * x + d * y + ty;
}

void Transform2D::applyTo(Vector2& p) const { p = mapPoint(p); }

void Transform2D::applyTo(double& x, double& y) const
{
    // Both inputs are saved because x is overwritten before the second formula needs it.
    const double px = x;
    const double py = y;
    x = a * px + c * py + tx;
    y = b * px + d * py + ty;
}

// Drops any earlier scale and translation. At 90 degrees a is about 0 and b is 1, so (1, 0) maps
// to (0, 1).
void Transform2D::setRotation(double degrees)
{
    const double r = MathUtil::degToRad(degrees);
    a = MathUtil::cos(r);
    b = MathUtil::sin(r);
    c = -MathUtil::sin(r);
    d = MathUtil::cos(r);
    tx = 0;
    ty = 0;
}

void Transform2D::setScale(double sx, double sy) { set(sx, 0, 0, sy, 0, 0); }
void Transform2D::setShearX(double degrees) { set(1, 0, MathUtil::tan(MathUtil::degToRad(degrees)), 1, 0, 0); }
void Transform2D::setShearY(double degrees) { set(1, MathUtil::tan(MathUtil::degToRad(degrees)), 0, 1, 0, 0); }
void Transform2D::setTranslation(double tx_, double ty_) { set(1, 0, 0, 1, tx_, ty_); }

void Transform2D::rotate(double degrees)
{
    Transform2D step(true);
    step.setRotation(degrees);
    multiply(step);
}

void Transform2D::scale(double sx, double sy)
{
    Transform2D step(true);
    step.setScale(sx, sy);
    multiply(step);
}

void Transform2D::shearX(double degrees)
{
    Transform2D step(true);
    step.setShearX(degrees);
    multiply(step);
}

void Transform2D::shearY(double degrees)
{
    Transform2D step(true);
    step.setShearY(degrees);
    multiply(step);
}

// The offset passes through the existing linear part: under a scale of 2, translate(5, 0) moves tx
// by 10.
void Transform2D::translate(double tx_, double ty_)
{
    Transform2D step(true);
    step.setTranslation(tx_, ty_);
    multiply(step);
}

double Transform2D::averageScale() const
{
    const double s1 = MathUtil::sqrt(a * a + c * c);
    const double s2 = MathUtil::sqrt(b * b + d * d);
    // Scaling by 10000 before rounding keeps four decimals: two rows of length 1/3 give 3333.33,
    // then 3333, then 0.3333.
    const double v = ((s1 + s2) * 0.5) * 10000.0;
    const float rounded = std::round(static_cast<float>(v));
    return static_cast<double>(rounded / 10000.0f);
}
