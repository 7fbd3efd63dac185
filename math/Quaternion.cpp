/*
 * Builds, combines and applies rotations held as four doubles. Rotations come in from an axis and
 * angle, a pair of directions, Euler angles or a matrix, and each route relies on half the
 * rotation angle: its sine scales the vector part, its cosine is w. Products go through
 * multiplyQuaternions, while slerp blends two rotations and rotate applies one to a vector. The
 * formulas in rotate, axis, angle and slerp assume unit length, so a caller that sets raw
 * components should normalize first.
 */
#include "math/Quaternion.h"

#include "math/Euler.h"
#include "math/MathUtil.h"
#include "math/Matrix4.h"

#include <cstdint>

Quaternion::Quaternion() : x(0.0), y(0.0), z(0.0), w(1.0) {}

Quaternion::Quaternion(double x_, double y_, double z_) : x(x_), y(y_), z(z_), w(1.0) {}

Quaternion::Quaternion(double x_, double y_, double z_, double w_) : x(x_), y(y_), z(z_), w(w_) {}

// The half angle is used because rotating a vector applies the quaternion twice. A turn of pi
// about (0, 0, 1) gives (0, 0, 1) with w close to 0.
Quaternion::Quaternion(const Vector3& axis, double angle) {
    const double s = MathUtil::sin(angle * 0.5);
    x = axis.x * s;
    y = axis.y * s;
    z = axis.z * s;
    w = MathUtil::cos(angle * 0.5);
}

Quaternion::Quaternion(const Vector3& from, const Vector3& to) : Quaternion() { setFromUnitVectors(from, to); }

bool Quaternion::operator==(const Quaternion& q) const { return x == q.x && y == q.y && z == q.z && w == q.w; }

bool Quaternion::operator!=(const Quaternion& q) const { return !(*this == q); }

// Leaves w as it was, unlike the three-argument constructor, which sets it to 1.
void Quaternion::set(double x_, double y_, double z_) {
    x = x_;
    y = y_;
    z = z_;
}

void Quaternion::set(double x_, double y_, double z_, double w_) {
    x = x_;
    y = y_;
    z = z_;
    w = w_;
}

// Reads four consecutive values in the order x, y, z, w. There is no bounds check, so offset + 3
// must lie inside the array.
void Quaternion::fromArray(const double array[], int offset) {
    x = array[offset];
    y = array[offset + 1];
    z = array[offset + 2];
    w = array[offset + 3];
}

void Quaternion::toArray(double array[], int offset) const {
    array[offset] = x;
    array[offset + 1] = y;
    array[offset + 2] = z;
    array[offset + 3] = w;
}

double Quaternion::dot(const Quaternion& q) const { return x * q.x + y * q.y + z * q.z + w * q.w; }

double Quaternion::lengthSquared() const { return x * x + y * y + z * z + w * w; }

double Quaternion::length() const { return MathUtil::sqrt(x * x + y * y + z * z + w * w); }

void Quaternion::normalize() {
    const double n = length();
    // A zero length has no reciprocal, so this exact test must come before the division.
    if (n == 0.0) {
        set(0.0, 0.0, 0.0, 1.0);
        return;
    }
    const double k = 1.0 / n;
    x *= k;
    y *= k;
    z *= k;
    w *= k;
}

// For a unit quaternion, negating only the vector part reverses the rotation: the axis flips while
// the angle stays.
void Quaternion::conjugate() {
    x *= -1.0;
    y *= -1.0;
    z *= -1.0;
}

void Quaternion::invert() {
    conjugate();
    normalize();
}

// Both operands are read into locals first, because multiply and premultiply pass the receiver as
// one of them. The product is not commutative: under rotate, a * b applies b first and then a.
void Quaternion::multiplyQuaternions(const Quaternion& a, const Quaternion& b) {
    const double ax = a.x, ay = a.y, az = a.z, aw = a.w;
    const double bx = b.x, by = b.y, bz = b.z, bw = b.w;
    w = aw * bw - ax * bx - ay * by - az * bz;
    x = ax * bw + aw * bx + ay * bz - az * by;
    y = ay * bw + aw * by + az * bx - ax * bz;
    z = az * bw + aw * bz + ax * by - ay * bx;
}

void Quaternion::multiply(const Quaternion& q) { multiplyQuaternions(*this, q); }

void Quaternion::premultiply(const Quaternion& q) { multiplyQuaternions(q, *this); }

double Quaternion::angle() const { return MathUtil::radToDeg(MathUtil::acos(w) * 2.0); }

Vector3 Quaternion::axis() const {
    const double s2 = 1.0 - w * w;
    // s2 is the squared sine of the half angle. Near zero there is almost no rotation and the axis
    // is undefined, so z is returned instead of dividing by a vanishing root. The test also
    // catches a negative s2, when w lies beyond 1 or -1.
    if (s2 < 1e-12) return Vector3(0.0, 0.0, 1.0);
    const double k = 1.0 / MathUtil::sqrt(s2);
    return Vector3(x * k, y * k, z * k);
}

void Quaternion::setFromAxisAngle(const Vector3& axis, double angle) {
    const double half = angle / 2.0;
    const double s = MathUtil::sin(half);
    // Normalises a copy, so the caller's axis may have any nonzero length and is left unchanged.
    Vector3 n(axis);
    n.normalize();
    set(n.x * s, n.y * s, n.z * s, MathUtil::cos(half));
}

// For unit inputs at angle h apart, the cross product has length sin h and r is 1 + cos h. That
// pair is proportional to the half-angle sine and cosine, so normalising finishes the job without
// trigonometry. From (1, 0, 0) to (0, 1, 0), r is 1 and v is (0, 0, 1), giving z = w = 0.7071.
void Quaternion::setFromUnitVectors(const Vector3& from, const Vector3& to) {
    double r = from.dot(to) + 1.0;
    Vector3 v;
    if (r < 1e-12) {
        // Opposite directions: any axis perpendicular to from will do.
        r = 0.0;
        // The larger of |x| and |z| picks the formula so that v cannot vanish for a unit input.
        // For from = (1, 0, 0) it yields (0, 1, 0), a half turn about y.
        if (MathUtil::abs(from.x) > MathUtil::abs(from.z)) {
            v.set(-from.y, from.x, 0.0);
        } else {
            v.set(0.0, -from.z, from.y);
        }
    } else {
        v = from.cross(to);
    }
    set(v.x, v.y, v.z, r);
    normalize();
}

void Quaternion::setFromEuler(const Euler& e) {
    // The angles' sines and cosines and the products are single precision.
    const float c1 = static_cast<float>(MathUtil::cos(e.x / 2.0));
    const float s1 = static_cast<float>(MathUtil::sin(e.x / 2.0));
    const float c2 = static_cast<float>(MathUtil::cos(e.y / 2.0));
    const float s2 = static_cast<float>(MathUtil::sin(e.y / 2.0));
    const float c3 = static_cast<float>(MathUtil::cos(e.z / 2.0));
    const float s3 = static_cast<float>(MathUtil::sin(e.z / 2.0));

    // The eight products are the same for every rotation order; only the sign joining each pair
    // changes, and the table below supplies it.
    const float xa = s1 * c2 * c3, xb = c1 * s2 * s3;
    const float ya = c1 * s2 * c3, yb = s1 * c2 * s3;
    const float za = c1 * c2 * s3, zb = s1 * s2 * c3;
    const float wa = c1 * c2 * c3, wb = s1 * s2 * s3;

    // Sign of the second term of x, y, z and w, per order.
    static constexpr float kSigns[7][4] = {
        {0, 0, 0, 0},    {1, -1, 1, -1}, {1, 1, -1, -1}, {-1, 1, 1, -1},
        {-1, -1, 1, 1}, {1, -1, -1, 1}, {-1, 1, -1, 1},
    };
    const auto order = static_cast<std::int32_t>(e.order);
    if (order == 0) {
        set(0.0, 0.0, 0.0, 0.0);
        return;
    }
    // Keeps the table index in range; an unknown order leaves the receiver unchanged.
    if (order < 1 || order > 6) return;
    const float* sign = kSigns[order];
    x = xa + sign[0] * xb;
    y = ya + sign[1] * yb;
    z = za + sign[2] * zb;
    w = wa + sign[3] * wb;
}

void Quaternion::setFromRotationMatrix(const Matrix4& m) {
    const double* e = m.e;
    // The elements are stored column by column, so e[4] is row 1, column 2.
    const double m11 = e[0], m12 = e[4], m13 = e[8];
    const double m21 = e[1], m22 = e[5], m23 = e[9];
    const double m31 = e[2], m32 = e[6], m33 = e[10];
    const double trace = m11 + m22 + m33;
    // Each branch takes its square root from the component known to be large, which keeps the
    // later division well away from zero. For the identity the trace is 3, s is 0.25 and w is 1.
    // For a half turn about x, with diagonal (1, -1, -1), the trace is -1, so the next branch
    // gives s = 4, x = 1 and w = 0.
    if (trace > 0.0) {
        const double s = 0.5 / MathUtil::sqrt(trace + 1.0);
        w = 0.25 / s;
        x = (m32 - m23) * s;
        y = (m13 - m31) * s;
        z = (m21 - m12) * s;
    } else if (m11 > m22 && m11 > m33) {
        const double s = 2.0 * MathUtil::sqrt(1.0 + m11 - m22 - m33);
        w = (m32 - m23) / s;
        x = 0.25 * s;
        y = (m12 + m21) / s;
        z = (m13 + m31) / s;
    } else if (m22 > m33) {
        const double s = 2.0 * MathUtil::sqrt(1.0 + m22 - m11 - m33);
        w = (m13 - m31) / s;
        x = (m12 + m21) / s;
        y = 0.25 * s;
        z = (m23 + m32) / s;
    } else {
        const double s = 2.0 * MathUtil::sqrt(1.0 + m33 - m11 - m22);
        w = (m21 - m12) / s;
        x = (m13 + m31) / s;
        y = (m23 + m32) / s;
        z = 0.25 * s;
    }
}

void Quaternion::slerp(const Quaternion& target, double t) {
    if (t == 1.0) {
        *this = target;
        return;
    }
    if (t == 0.0) return;

    // target may be the receiver, which is overwritten below.
    const Quaternion q(target);
    const double x0 = x, y0 = y, z0 = z, w0 = w;
    double cosHalf = w0 * q.w + x0 * q.x + y0 * q.y + z0 * q.z;
    // q and -q describe the same rotation. Negating the target when the dot product is negative
    // makes the blend follow the shorter arc.
    if (cosHalf < 0.0) {
        set(-q.x, -q.y, -q.z, -q.w);
        cosHalf = -cosHalf;
    } else {
        *this = q;
    }
    if (cosHalf >= 1.0) {
        set(x0, y0, z0, w0);
        return;
    }
    const double sinHalf = MathUtil::sqrt(1.0 - cosHalf * cosHalf);
    if (MathUtil::abs(sinHalf) < 0.001) {
        set(0.5 * (x0 + x), 0.5 * (y0 + y), 0.5 * (z0 + z), 0.5 * (w0 + w));
        return;
    }
    // From here the receiver's fields hold the target and x0 to w0 the start. At t = 0.5 with
    // endpoints at right angles, both weights are sin(45 degrees) / 1 = 0.7071.
    const double halfTheta = MathUtil::atan2(sinHalf, cosHalf);
    const double ratioA = MathUtil::sin((1 - t) * halfTheta) / sinHalf;
    const double ratioB = MathUtil::sin(t * halfTheta) / sinHalf;
    w = w0 * ratioA + w * ratioB;
    x = x0 * ratioA + x * ratioB;
    y = y0 * ratioA + y * ratioB;
    z = z0 * ratioA + z * ratioB;
}

Quaternion Quaternion::slerp(const Quaternion& a, const Quaternion& b, double t) {
    Quaternion r(a);
    if (a == b) return r;
    r.slerp(b, t);
    return r;
}

// Expands q * v * conjugate(q) into two cross products, which avoids two full quaternion products.
// With q = (0, 0, 0.7071, 0.7071) and v = (1, 0, 0), t1 is (0, 0.7071, 0) and t2 is (-0.5, 0, 0),
// so the result is (0, 1, 0).
Vector3 Quaternion::rotate(const Quaternion& q, const Vector3& v) {
    const Vector3 u(q.x, q.y, q.z);
    const Vector3 t1 = u.cross(v);
    const Vector3 t2 = u.cross(t1);
    return Vector3(v.x + 2.0 * (t1.x * q.w + t2.x), v.y + 2.0 * (t1.y * q.w + t2.y),
                   v.z + 2.0 * (t1.z * q.w + t2.z));
}
