/*
 * Recovers Euler angles from a rotation matrix or a quaternion. A quaternion is first expanded
 * into a Matrix4, so both routes end in setFromRotationMatrix, which has one set of formulas per
 * order. In each set a single element gives the middle angle through asin, and atan2 on pairs of
 * other elements gives the outer two. Near a middle angle of 90 degrees either way those pairs
 * vanish, so one outer angle is fixed at 0.
 */
#include "math/Euler.h"

#include "math/MathUtil.h"
#include "math/Matrix4.h"
#include "math/Quaternion.h"

Euler::Euler() : x(0.0), y(0.0), z(0.0), order(EulerOrder::XYZ) {}

Euler::Euler(double x_, double y_, double z_, EulerOrder order_) : x(x_), y(y_), z(z_), order(order_) {}

void Euler::set(double x_, double y_, double z_, EulerOrder order_) {
    x = x_;
    y = y_;
    z = z_;
    if (order_ != EulerOrder::None) order = order_;
}

// Compares the stored numbers, not the rotation they describe: zero angles in XYZ and in ZYX
// differ, as do angles a full turn apart.
bool Euler::operator==(const Euler& other) const {
    return MathUtil::fuzzyEqual(x, other.x) && MathUtil::fuzzyEqual(y, other.y) &&
           MathUtil::fuzzyEqual(z, other.z) && order == other.order;
}

void Euler::setFromRotationMatrix(const Matrix4& m, EulerOrder order_) {
    order = order_ == EulerOrder::None ? order : order_;

    const double* e = m.e;
    const double m11 = e[0], m12 = e[4], m13 = e[8];
    const double m21 = e[1], m22 = e[5], m23 = e[9];
    const double m31 = e[2], m32 = e[6], m33 = e[10];

    // The threshold is a single-precision constant.
    const double gimbal = static_cast<double>(0.999999f);
    // Rounding or an unnormalised quaternion can push an element past 1, where asin would return
    // NaN. The quaternion (0, 1, 0, 1) gives m13 = 2, which is clamped to 1, so y becomes pi / 2.
    auto clamped = [](double v) { return MathUtil::clamp(v, -1.0, 1.0); };
    // Tests the raw element. The threshold is reached about 0.08 degrees short of a right angle;
    // NaN fails the test and takes the locked branch.
    auto unlocked = [gimbal](double v) { return MathUtil::abs(v) < gimbal; };

    // Each order inverts R_A * R_B * R_C of its letters.
    switch (order) {
        case EulerOrder::XYZ:
            y = MathUtil::asin(clamped(m13));
            if (unlocked(m13)) {
                x = MathUtil::atan2(-m23, m33);
                z = MathUtil::atan2(-m12, m11);
            } else {
                // With y at +90 degrees the matrix depends on x + z alone, and x takes the whole
                // sum: x = 0.3, z = 0.2 comes back as x = 0.5, z = 0.
                x = MathUtil::atan2(m32, m22);
                z = 0.0;
            }
            break;
        case EulerOrder::YZX:
            z = MathUtil::asin(clamped(m21));
            if (unlocked(m21)) {
                x = MathUtil::atan2(-m23, m22);
                y = MathUtil::atan2(-m31, m11);
            } else {
                x = 0.0;
                y = MathUtil::atan2(m13, m33);
            }
            break;
        case EulerOrder::ZXY:
            x = MathUtil::asin(clamped(m32));
            if (unlocked(m32)) {
                y = MathUtil::atan2(-m31, m33);
                z = MathUtil::atan2(-m12, m22);
            } else {
                y = 0.0;
                z = MathUtil::atan2(m21, m11);
            }
            break;
        case EulerOrder::XZY:
            // In this order m12 is -sin(z), hence the negation; YXZ and ZYX follow the same sign
            // pattern.
            z = MathUtil::asin(-clamped(m12));
            if (unlocked(m12)) {
                x = MathUtil::atan2(m32, m22);
                y = MathUtil::atan2(m13, m11);
            } else {
                x = MathUtil::atan2(-m23, m33);
                y = 0.0;
            }
            break;
        case EulerOrder::YXZ:
            x = MathUtil::asin(-clamped(m23));
            if (unlocked(m23)) {
                y = MathUtil::atan2(m13, m33);
                z = MathUtil::atan2(m21, m22);
            } else {
                y = MathUtil::atan2(-m31, m11);
                z = 0.0;
            }
            break;
        case EulerOrder::ZYX:
            y = MathUtil::asin(-clamped(m31));
            if (unlocked(m31)) {
                x = MathUtil::atan2(m32, m33);
                z = MathUtil::atan2(m21, m11);
            } else {
                x = 0.0;
                z = MathUtil::atan2(-m12, m22);
            }
            break;
        default:
            break;
    }
}

void Euler::setFromQuaternion(const Quaternion& q, EulerOrder order_) {
    Matrix4 m(true);
    m.makeRotationFromQuaternion(q);
    setFromRotationMatrix(m, order_);
}
