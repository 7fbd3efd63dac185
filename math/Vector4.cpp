/*
 * Component arithmetic, lengths and a directional blend over four doubles. w takes part like the
 * other three components, in dot products and lengths too, and nothing here divides by it. The
 * named arithmetic methods forward to the compound operators. interpolate relies on dot, length
 * and negated, and finishes through normalize and setLength.
 */
#include "math/Vector4.h"

#include <cmath>

#include "math/MathUtil.h"
#include "math/Vector3.h"

Vector4::Vector4() : x(0), y(0), z(0), w(0) {}
Vector4::Vector4(const Vector3& xyz, double w_) : x(xyz.x), y(xyz.y), z(xyz.z), w(w_) {}
Vector4::Vector4(double x_, double y_, double z_, double w_) : x(x_), y(y_), z(z_), w(w_) {}

Vector4 Vector4::operator+(const Vector4& o) const { return Vector4(x + o.x, y + o.y, z + o.z, w + o.w); }
Vector4 Vector4::operator-(const Vector4& o) const { return Vector4(x - o.x, y - o.y, z - o.z, w - o.w); }
Vector4 Vector4::operator*(const Vector4& o) const { return Vector4(x * o.x, y * o.y, z * o.z, w * o.w); }
Vector4 Vector4::operator/(const Vector4& o) const { return Vector4(x / o.x, y / o.y, z / o.z, w / o.w); }
Vector4 Vector4::operator+(double s) const { return Vector4(x + s, y + s, z + s, w + s); }
Vector4 Vector4::operator-(double s) const { return Vector4(x - s, y - s, z - s, w - s); }
Vector4 Vector4::operator*(double s) const { return Vector4(x * s, y * s, z * s, w * s); }
Vector4 Vector4::operator/(double s) const { return Vector4(x / s, y / s, z / s, w / s); }

void Vector4::operator+=(const Vector4& o) { x += o.x; y += o.y; z += o.z; w += o.w; }
void Vector4::operator-=(const Vector4& o) { x -= o.x; y -= o.y; z -= o.z; w -= o.w; }
void Vector4::operator*=(const Vector4& o) { x *= o.x; y *= o.y; z *= o.z; w *= o.w; }
void Vector4::operator/=(const Vector4& o) { x /= o.x; y /= o.y; z /= o.z; w /= o.w; }
void Vector4::operator+=(double s) { x += s; y += s; z += s; w += s; }
void Vector4::operator-=(double s) { x -= s; y -= s; z -= s; w -= s; }
void Vector4::operator*=(double s) { x *= s; y *= s; z *= s; w *= s; }
void Vector4::operator/=(double s) { x /= s; y /= s; z /= s; w /= s; }
void Vector4::add(const Vector4& o) { *this += o; }
void Vector4::sub(const Vector4& o) { *this -= o; }
void Vector4::multiply(const Vector4& o) { *this *= o; }
void Vector4::divide(const Vector4& o) { *this /= o; }
void Vector4::add(double s) { *this += s; }
void Vector4::sub(double s) { *this -= s; }
void Vector4::multiply(double s) { *this *= s; }
void Vector4::divide(double s) { *this /= s; }

bool Vector4::equals(const Vector4& other, double epsilon) const
{
    const double dx = other.x - x;
    const double dy = other.y - y;
    const double dz = other.z - z;
    const double dw = other.w - w;
    // The comparison is strict, so with epsilon 0 even identical vectors are unequal, whereas
    // Vector3::equals accepts them.
    return epsilon * epsilon > dx * dx + dy * dy + dz * dz + dw * dw;
}

bool Vector4::operator==(const Vector4& other) const { return equals(other, 1e-12); }
bool Vector4::operator!=(const Vector4& other) const { return !equals(other, 1e-12); }
double Vector4::dot(const Vector4& v) const { return x * v.x + y * v.y + z * v.z + w * v.w; }
double Vector4::lengthSquared() const { return x * x + y * y + z * z + w * w; }
double Vector4::length() const { return MathUtil::sqrt(lengthSquared()); }

double Vector4::manhattanLength() const
{
    return MathUtil::abs(x) + MathUtil::abs(y) + MathUtil::abs(z) + MathUtil::abs(w);
}

double Vector4::distanceTo(const Vector4& v) const { return (*this - v).length(); }
bool Vector4::isZero() const { return x == 0.0 && y == 0.0 && z == 0.0 && w == 0.0; }

void Vector4::setLength(double length_)
{
    if (isZero()) {
        x = length_;
        return;
    }
    // w counts towards the length and is scaled with the rest: (0, 0, 3, 4) normalises to (0, 0,
    // 0.6, 0.8).
    const double s = length_ / length();
    x = x * s;
    y = y * s;
    z = z * s;
    w = w * s;
}

void Vector4::normalize() { setLength(1.0); }
Vector4 Vector4::negated() const { return Vector4(-x, -y, -z, -w); }
Vector4 Vector4::inverse() const { return Vector4(1 / x, 1 / y, 1 / z, 1 / w); }
Vector3 Vector4::toVector3() const { return Vector3(x, y, z); }

void Vector4::set(double x_, double y_, double z_, double w_)
{
    x = x_;
    y = y_;
    z = z_;
    w = w_;
}

void Vector4::setZero() { set(0, 0, 0, 0); }

Vector4 Vector4::interpolate(const Vector4& a, const Vector4& b, double t)
{
    // The endpoints are tested before anything else so that they come back with their own length
    // and sign; the steps below would normalise them and might negate b.
    if (t == 0.0) {
        return a;
    }
    if (t == 1.0) {
        return b;
    }
    // Cosine of the angle between a and b, whatever their lengths. A zero operand makes it NaN,
    // which carries through to the result.
    const double c = a.dot(b) / (a.length() * b.length());
    if (c < 0) {
        // Negating b turns an obtuse angle into an acute one, so the blend takes the shorter arc
        // and treats b and -b as the same target. A cosine of -0.8 becomes 0.8, so the recursion
        // goes one level deep.
        return interpolate(a, b.negated(), t);
    }

    double wa = 1 - t;
    double wb = t;
    // The test is on the cosine, so angles below roughly 8 degrees keep the linear weights, where
    // dividing by a sine close to 0 would be inaccurate. A cosine rounded slightly above 1 also
    // stays out of acos this way.
    if (!(1 - c < static_cast<double>(0.01f))) {
        const float theta = std::acos(static_cast<float>(c));
        const double angle = theta;
        const double k = 1.0f / std::sin(theta);
        // Perpendicular inputs at t = 0.5 give sin(45 degrees) / sin(90 degrees), about 0.707, for
        // both weights.
        wa = static_cast<double>(std::sin(static_cast<float>(angle * (1 - t)))) * k;
        wb = static_cast<double>(std::sin(static_cast<float>(angle * t))) * k;
    }
    // The weights apply to a and b as given, so the longer one pulls the direction towards itself.
    // Normalising is needed even for unit inputs, because linear weights cut across the arc and
    // come out short.
    Vector4 result = a * wa + b * wb;
    result.normalize();
    return result;
}
