/*
 * Component arithmetic, measurements and transforms by matrix or quaternion on three doubles. The
 * named add, sub, multiply and divide forward to the compound operators, and == and != forward to
 * equals, so a change in one place reaches both spellings. Everything that has to produce a unit
 * vector goes through normalize into setLength, which is where the zero vector is handled.
 */
#include "math/Vector3.h"

#include <cmath>

#include "math/MathUtil.h"
#include "math/Matrix4.h"
#include "math/Quaternion.h"
#include "math/Vector2.h"

Vector3::Vector3() : x(0), y(0), z(0) {}
Vector3::Vector3(double s) : x(s), y(s), z(s) {}
Vector3::Vector3(double x_, double y_, double z_) : x(x_), y(y_), z(z_) {}
Vector3::Vector3(const Vector2& xy, double z_) : x(xy.x), y(xy.y), z(z_) {}

Vector3 Vector3::operator+(const Vector3& o) const { return Vector3(x + o.x, y + o.y, z + o.z); }
Vector3 Vector3::operator-(const Vector3& o) const { return Vector3(x - o.x, y - o.y, z - o.z); }
Vector3 Vector3::operator*(const Vector3& o) const { return Vector3(x * o.x, y * o.y, z * o.z); }
Vector3 Vector3::operator/(const Vector3& o) const { return Vector3(x / o.x, y / o.y, z / o.z); }
Vector3 Vector3::operator+(double s) const { return Vector3(x + s, y + s, z + s); }
Vector3 Vector3::operator-(double s) const { return Vector3(x - s, y - s, z - s); }
Vector3 Vector3::operator*(double s) const { return Vector3(x * s, y * s, z * s); }
Vector3 Vector3::operator/(double s) const { return Vector3(x / s, y / s, z / s); }

// Each component reads only its counterpart in o, so v += v or v /= v still sees unmodified
// operands.
void Vector3::operator+=(const Vector3& o) { x += o.x; y += o.y; z += o.z; }
void Vector3::operator-=(const Vector3& o) { x -= o.x; y -= o.y; z -= o.z; }
void Vector3::operator*=(const Vector3& o) { x *= o.x; y *= o.y; z *= o.z; }
void Vector3::operator/=(const Vector3& o) { x /= o.x; y /= o.y; z /= o.z; }
// The scalar is taken by value, so a call such as v *= v.x keeps using the old x after x has been
// overwritten.
void Vector3::operator+=(double s) { x += s; y += s; z += s; }
void Vector3::operator-=(double s) { x -= s; y -= s; z -= s; }
void Vector3::operator*=(double s) { x *= s; y *= s; z *= s; }
void Vector3::operator/=(double s) { x /= s; y /= s; z /= s; }
void Vector3::add(const Vector3& o) { *this += o; }
void Vector3::sub(const Vector3& o) { *this -= o; }
void Vector3::multiply(const Vector3& o) { *this *= o; }
void Vector3::divide(const Vector3& o) { *this /= o; }
void Vector3::add(double s) { *this += s; }
void Vector3::sub(double s) { *this -= s; }
void Vector3::multiply(double s) { *this *= s; }
void Vector3::divide(double s) { *this /= s; }

bool Vector3::equals(const Vector3& other, double epsilon) const
{
    const double dx = other.x - x;
    const double dy = other.y - y;
    const double dz = other.z - z;
    // Comparing squares avoids a root and ignores the sign of epsilon. Two equal infinities
    // subtract to NaN, so a vector holding one is not equal even to itself.
    return epsilon * epsilon >= dx * dx + dy * dy + dz * dz;
}

// The tolerance is absolute, not relative: near 1e5 adjacent doubles are about 1.5e-11 apart, so
// there it accepts only identical components.
bool Vector3::operator==(const Vector3& other) const { return equals(other, 1e-12); }
bool Vector3::operator!=(const Vector3& other) const { return !equals(other, 1e-12); }
double Vector3::dot(const Vector3& v) const { return x * v.x + y * v.y + z * v.z; }

// The result is built as a new value before any assignment, which lets makePerpendicular assign it
// to the vector it passes as v. Swapping the operands flips the sign: (1, 0, 0) x (0, 1, 0) is (0,
// 0, 1).
Vector3 Vector3::cross(const Vector3& v) const
{
    return Vector3(y * v.z - z * v.y, z * v.x - x * v.z, x * v.y - y * v.x);
}

double Vector3::lengthSquared() const { return x * x + y * y + z * z; }
double Vector3::length() const { return MathUtil::sqrt(x * x + y * y + z * z); }
double Vector3::distanceTo(const Vector3& v) const { return (*this - v).length(); }
double Vector3::distanceToSquared(const Vector3& v) const { return (*this - v).lengthSquared(); }

float Vector3::angleTo(const Vector3& v) const
{
    // The dot product is rounded to float before the division and the quotient again after it, so
    // std::acos runs as its float overload.
    const float d = static_cast<float>(dot(v));
    const float q = static_cast<float>(static_cast<double>(d) / (length() * v.length()));
    return std::acos(q);
}

bool Vector3::isZero() const { return x == 0.0 && y == 0.0 && z == 0.0; }

int Vector3::largestAxis() const
{
    const double ax = MathUtil::abs(x);
    const double ay = MathUtil::abs(y);
    const double az = MathUtil::abs(z);
    // For (3, -5, 2) this test fails, since 3 > 5 is false, and 5 > 2 below then gives axis 1.
    if (ax > ay) {
        return ax > az ? 0 : 2;
    }
    return ay > az ? 1 : 2;
}

void Vector3::setLength(double length_)
{
    if (isZero()) {
        // y and z are already zero here, so x alone carries the length.
        x = length_;
        return;
    }
    // The factor must be computed before the writes, because length() reads the components. (3, 0,
    // 4) set to 10 gives s = 2 and (6, 0, 8); a negative length reverses the direction.
    const double s = length_ / length();
    x = x * s;
    y = y * s;
    z = z * s;
}

void Vector3::normalize() { setLength(1.0); }
Vector3 Vector3::negated() const { return Vector3(-x, -y, -z); }

void Vector3::negate()
{
    x = -x;
    y = -y;
    z = -z;
}

Vector3 Vector3::inverse() const { return Vector3(1 / x, 1 / y, 1 / z); }
void Vector3::invert() { set(1 / x, 1 / y, 1 / z); }

Vector3 Vector3::floor() const
{
    return Vector3(MathUtil::floor(x), MathUtil::floor(y), MathUtil::floor(z));
}

void Vector3::clamp(const Vector3& min_, const Vector3& max_)
{
    x = MathUtil::clamp(x, min_.x, max_.x);
    y = MathUtil::clamp(y, min_.y, max_.y);
    z = MathUtil::clamp(z, min_.z, max_.z);
}

void Vector3::max(const Vector3& v)
{
    x = MathUtil::max(x, v.x);
    y = MathUtil::max(y, v.y);
    z = MathUtil::max(z, v.z);
}

void Vector3::min(const Vector3& v)
{
    x = MathUtil::min(x, v.x);
    y = MathUtil::min(y, v.y);
    z = MathUtil::min(z, v.z);
}

Vector3 Vector3::lerp(const Vector3& a, const Vector3& b, double t)
{
    return Vector3(MathUtil::lerp(a.x, b.x, t), MathUtil::lerp(a.y, b.y, t),
                   MathUtil::lerp(a.z, b.z, t));
}

double Vector3::wrapDelta(double a, double b, double period)
{
    // At most one period is added or removed, so a and b may be no more than one and a half
    // periods apart for the result to lie within half a period. With a period of 360, 350 - 10 =
    // 340 exceeds 180 and becomes -20.
    const double d = a - b;
    const double h = period / 2.0;
    if (d > h) {
        return d - period;
    }
    if (d < -h) {
        return d + period;
    }
    return d;
}

Vector3 Vector3::wrappedDifference(const Vector3& v) const
{
    // With period 0 each branch of wrapDelta returns d itself, so no axis wraps.
    return Vector3(wrapDelta(x, v.x, 0.0), wrapDelta(y, v.y, 0.0), wrapDelta(z, v.z, 0.0));
}

void Vector3::makePerpendicular(const Vector3& v)
{
    // v may be the receiver, which is overwritten by the axis below.
    const Vector3 direction = v;
    // The receiver's axis has to be read before set clears it. Stepping back one axis, with 0
    // wrapping to 2, avoids the dominant one, so when v is the receiver the cross product vanishes
    // only for a zero v.
    int k = largestAxis() - 1;
    if (k == -1) {
        k = 2;
    }
    set(0, 0, 0);
    // The receiver now serves as scratch space for the unit axis. With k = 2 and v = (1, 0, 0),
    // the cross product below is (0, -1, 0).
    setComponent(k, 1.0);
    *this = direction.cross(*this);
    normalize();
}

void Vector3::set(double x_, double y_, double z_)
{
    x = x_;
    y = y_;
    z = z_;
}

void Vector3::set(const Vector2& xy, double z_) { set(xy.x, xy.y, z_); }

void Vector3::setComponent(int index, double value)
{
    if (index == 0) {
        x = value;
    } else if (index == 1) {
        y = value;
    } else {
        z = value;
    }
}

void Vector3::setZero() { set(0, 0, 0); }
Vector2 Vector3::toVector2() const { return Vector2(x, y); }

void Vector3::fromArray(const double array[], int offset)
{
    x = array[offset];
    y = array[offset + 1];
    z = array[offset + 2];
}

void Vector3::toArray(double array[], int offset) const
{
    array[offset] = x;
    array[offset + 1] = y;
    array[offset + 2] = z;
}

// Columns are four entries apart, so column 3, the position, starts at e[12].
void Vector3::setFromMatrixColumn(const Matrix4& m, int column) { fromArray(m.e, 4 * column); }
void Vector3::setFromMatrixPosition(const Matrix4& m) { setFromMatrixColumn(m, 3); }

void Vector3::applyMatrix4(const Matrix4& m)
{
    const double* e = m.e;
    // The old components are kept because the later rows still need them after x and y have been
    // overwritten.
    const double px = x;
    const double py = y;
    const double pz = z;
    x = e[0] * px + e[4] * py + e[8] * pz + e[12];
    y = e[1] * px + e[5] * py + e[9] * pz + e[13];
    z = e[2] * px + e[6] * py + e[10] * pz + e[14];
}

void Vector3::applyProjection(const Matrix4& m)
{
    const double* e = m.e;
    const double px = x;
    const double py = y;
    const double pz = z;
    // This is the reciprocal of the transformed w, with the input w taken as 1. A bottom row of
    // (0, 0, -1, 0) and z = -4 give w = 4 and d = 0.25; a w of 0 leaves infinities or NaN.
    const double d = 1.0 / (e[3] * px + e[7] * py + e[11] * pz + e[15]);
    x = (e[0] * px + e[4] * py + e[8] * pz + e[12]) * d;
    y = (e[1] * px + e[5] * py + e[9] * pz + e[13]) * d;
    z = (e[2] * px + e[6] * py + e[10] * pz + e[14]) * d;
}

void Vector3::transformDirection(const Matrix4& m)
{
    const double* e = m.e;
    const double px = x;
    const double py = y;
    const double pz = z;
    // The translation in e[12] to e[14] is left out, since moving the origin does not change a
    // direction.
    x = e[0] * px + e[4] * py + e[8] * pz;
    y = e[1] * px + e[5] * py + e[9] * pz;
    z = e[2] * px + e[6] * py + e[10] * pz;
    normalize();
}

void Vector3::applyQuaternion(const Quaternion& q)
{
    const double qx = q.x;
    const double qy = q.y;
    const double qz = q.z;
    const double qw = q.w;
    // First half of the product: q times the vector taken as a quaternion with w = 0. Holding it
    // in locals lets x, y and z be overwritten below.
    const double ix = qw * x + qy * z - qz * y;
    const double iy = qw * y + qz * x - qx * z;
    const double iz = qw * z + qx * y - qy * x;
    const double iw = -qx * x - qy * y - qz * z;
    // Second half: multiplication by the conjugate, hence the negated qx, qy and qz. The result is
    // scaled by the squared length of q, so (0, 0, 0, 2) makes the vector four times longer.
    x = ix * qw + iw * (-qx) + iy * (-qz) - iz * (-qy);
    y = iy * qw + iw * (-qy) + iz * (-qx) - ix * (-qz);
    z = iz * qw + iw * (-qz) + ix * (-qy) - iy * (-qx);
}
