/*
 * Checks the conversions between Euler angles, rotation matrices and quaternions for six rotation
 * orders. A table gives each order as axis indices, and a helper multiplies single-axis rotations
 * in that sequence, so the expected matrix does not come from the conversion under test. Angles
 * read back from a matrix or quaternion are then compared axis by axis within a tolerance. Further
 * tests cover gimbal lock, order values outside the six, and a quaternion that is not of unit
 * length.
 */
#include "math/Euler.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>
#include <vector>

#include "MathExpect.h"
#include "math/Matrix4.h"
#include "math/Quaternion.h"
#include "math/Vector3.h"

using mathexpect::matricesNear;
using mathexpect::vectorsNear;

namespace {

constexpr double kPi = std::numbers::pi;
const double kGimbal = 0.9999989867210388;

// Axes 0, 1, 2 for x, y, z, in the order the rotations multiply.
struct OrderAxes {
    EulerOrder order;
    int first, middle, last;
};

const std::vector<OrderAxes> kOrders = {
    {EulerOrder::XYZ, 0, 1, 2}, {EulerOrder::YZX, 1, 2, 0}, {EulerOrder::ZXY, 2, 0, 1},
    {EulerOrder::XZY, 0, 2, 1}, {EulerOrder::YXZ, 1, 0, 2}, {EulerOrder::ZYX, 2, 1, 0},
};

int number(EulerOrder order) { return static_cast<int>(order); }

// Starts from identity, so an axis outside 0 to 2 gives no rotation.
Matrix4 aboutAxis(int axis, double angle) {
    Matrix4 m(true);
    if (axis == 0) m.makeRotationX(angle);
    if (axis == 1) m.makeRotationY(angle);
    if (axis == 2) m.makeRotationZ(angle);
    return m;
}

Vector3 angles(const Euler& e) { return Vector3(e.x, e.y, e.z); }

// R_A * R_B * R_C for the order's letters.
Matrix4 rotationOf(const Vector3& a, const OrderAxes& o) {
    // Angles belong to axes, not to places in the sequence: for ZXY the first factor turns about z
    // by a.z.
    const double byAxis[3] = {a.x, a.y, a.z};
    return aboutAxis(o.first, byAxis[o.first]) * aboutAxis(o.middle, byAxis[o.middle]) *
           aboutAxis(o.last, byAxis[o.last]);
}

}  // namespace

TEST(Euler, ConstructionAndSet) {
    const Euler byDefault;
    EXPECT_EQ(angles(byDefault), Vector3(0, 0, 0));
    EXPECT_EQ(byDefault.order, EulerOrder::XYZ);
    EXPECT_EQ(Euler(1, 2, 3, EulerOrder::None).order, EulerOrder::None);

    Euler e(0, 0, 0, EulerOrder::XZY);
    // None passed to set keeps the stored order, here XZY, while the constructor above stores None
    // as given.
    e.set(0.1, 0.2, 0.3, EulerOrder::None);
    EXPECT_EQ(angles(e), Vector3(0.1, 0.2, 0.3));
    EXPECT_EQ(e.order, EulerOrder::XZY);
    e.set(0.1, 0.2, 0.3, EulerOrder::ZYX);
    EXPECT_EQ(e.order, EulerOrder::ZYX);
}

TEST(Euler, EqualityNeedsCloseAnglesAndTheSameOrder) {
    const Euler a(0.1, 0.2, 0.3, EulerOrder::YXZ);
    // The sum rounds to 18014 steps of 2^-54 above 0.3, about 0.99998e-12, so it stays just inside
    // a tolerance of 1e-12.
    EXPECT_TRUE(a == Euler(0.1, 0.2, 0.3 + 1e-12, EulerOrder::YXZ));
    EXPECT_FALSE(a == Euler(0.1, 0.2 + 3e-12, 0.3, EulerOrder::YXZ));
    EXPECT_FALSE(a == Euler(0.1, 0.2, 0.3, EulerOrder::XYZ));
    const Euler nan(std::nan(""), 0, 0, EulerOrder::XYZ);
    EXPECT_FALSE(nan == nan);
}

TEST(Euler, MatrixRoundTripInEveryOrder) {
    // Middle angles within the gimbal limit, outer ones anywhere in (-pi, pi].
    for (const OrderAxes& o : kOrders) {
        // (first, middle, last) in the order's own sequence.
        for (const Vector3& set : {Vector3(0.3, -0.5, 0.7), Vector3(2.5, 1.2, -3.0), Vector3(-1.9, -1.5, 3.1)}) {
            // Moves the values from sequence order to axis order: for ZXY the set (0.3, -0.5, 0.7)
            // becomes z = 0.3, x = -0.5, y = 0.7. This keeps the middle angle in the range asin
            // can return, whichever axis is in the middle.
            double byAxis[3];
            byAxis[o.first] = set.x;
            byAxis[o.middle] = set.y;
            byAxis[o.last] = set.z;
            const Vector3 in(byAxis[0], byAxis[1], byAxis[2]);

            Euler e;
            e.setFromRotationMatrix(rotationOf(in, o), o.order);
            EXPECT_EQ(e.order, o.order);
            EXPECT_TRUE(vectorsNear(angles(e), in, 1e-14)) << "order " << number(o.order);
        }
    }
}

TEST(Euler, QuaternionRoundTripInEveryOrder) {
    // Here the values are fixed per axis, so the middle angle changes with the order. Each is well
    // below pi/2 in size, which keeps all six orders away from the lock.
    const Vector3 in(0.3, -0.5, 0.7);
    for (const OrderAxes& o : kOrders) {
        Quaternion q;
        q.setFromEuler(Euler(in.x, in.y, in.z, o.order));
        Euler e;
        e.setFromQuaternion(q, o.order);
        // The quaternion is single precision.
        EXPECT_TRUE(vectorsNear(angles(e), in, 2e-7)) << "order " << number(o.order);
    }
}

// At the lock the last rotation is folded into the first.
TEST(Euler, GimbalLockPutsTheRotationInOneAngle) {
    Euler xyz;
    // With y at +pi/2 the z turn acts as a further x turn, so x comes back as 0.4 + 0.25 = 0.65
    // and z as 0. At -pi/2 the two would subtract.
    xyz.setFromRotationMatrix(aboutAxis(0, 0.4) * aboutAxis(1, kPi / 2) * aboutAxis(2, 0.25), EulerOrder::XYZ);
    EXPECT_TRUE(vectorsNear(angles(xyz), Vector3(0.65, kPi / 2, 0), 1e-15));

    for (const OrderAxes& o : kOrders) {
        for (double middle : {kPi / 2, -kPi / 2}) {
            double byAxis[3];
            byAxis[o.first] = 0.4;
            byAxis[o.middle] = middle;
            byAxis[o.last] = 0.25;
            const Matrix4 m = rotationOf(Vector3(byAxis[0], byAxis[1], byAxis[2]), o);
            Euler e;
            e.setFromRotationMatrix(m, o.order);
            const double out[3] = {e.x, e.y, e.z};
            EXPECT_EQ(out[o.last], 0.0) << "order " << number(o.order);
            EXPECT_NEAR(out[o.middle], middle, 1e-15) << "order " << number(o.order);
            // Whether the outer angles add or subtract depends on the order and the sign of the
            // middle angle, so the rebuilt matrix is compared instead of the angles.
            EXPECT_TRUE(matricesNear(rotationOf(angles(e), o), m, 1e-15)) << "order " << number(o.order);
        }
    }
}

// The nine elements are 0.5 except the one that gives the middle angle, so
// outside gimbal lock the angle that the lock zeroes comes out as +-pi/4.
TEST(Euler, GimbalThresholdIsTheSinglePrecisionConstant) {
    struct Case {
        EulerOrder order;
        // Index into column-by-column storage of the element at row first, column last, that is 4
        // * last + first: XYZ gives 4 * 2 + 0 = 8. It holds plus or minus the sine of the middle
        // angle.
        int middleElement;
        double Euler::*middle;
        double Euler::*locked;
    };
    const std::vector<Case> cases = {
        {EulerOrder::XYZ, 8, &Euler::y, &Euler::z}, {EulerOrder::YZX, 1, &Euler::z, &Euler::x},
        {EulerOrder::ZXY, 6, &Euler::x, &Euler::y}, {EulerOrder::XZY, 4, &Euler::z, &Euler::y},
        {EulerOrder::YXZ, 9, &Euler::x, &Euler::z}, {EulerOrder::ZYX, 2, &Euler::y, &Euler::x},
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Value {
        double v;
        bool locked;
    };
    // The limit itself already counts as locked, and 0.9999989 just below it does not. NaN must
    // lock too, as it fails a less-than test, and 1.5 lies outside the domain of asin.
    const std::vector<Value> values = {{kGimbal, true}, {-kGimbal, true}, {0.9999989, false}, {nan, true},
                                       {1.5, true}};
    for (const Case& c : cases) {
        for (const Value& value : values) {
            Matrix4 m(true);
            for (int i : {0, 1, 2, 4, 5, 6, 8, 9, 10}) m.e[i] = 0.5;
            m.e[c.middleElement] = value.v;
            // The sevens make an angle that the call leaves unwritten show up as a wrong result.
            Euler e(7, 7, 7, EulerOrder::XYZ);
            e.setFromRotationMatrix(m, c.order);
            const double locked = e.*c.locked;
            EXPECT_EQ(locked == 0.0, value.locked) << "order " << number(c.order) << ", element " << value.v;
            if (std::isnan(value.v)) {
                EXPECT_TRUE(std::isnan(e.*c.middle)) << "order " << number(c.order);
            } else {
                // The element is the negated sine for XZY, YXZ and ZYX, so only magnitudes are
                // compared. For 1.5 the expected angle is asin(1) = pi/2.
                EXPECT_NEAR(std::abs(e.*c.middle), std::asin(std::min(std::abs(value.v), 1.0)), 1e-15)
                    << "order " << number(c.order) << ", the clamp keeps asin finite";
            }
        }
    }
}

TEST(Euler, OrderArgument) {
    const Vector3 in(0.3, -0.5, 0.7);
    const Matrix4 zxy = rotationOf(in, kOrders[2]);

    Euler keep(0, 0, 0, EulerOrder::ZXY);
    // None means that the stored order, ZXY, decides how the matrix is read.
    keep.setFromRotationMatrix(zxy, EulerOrder::None);
    EXPECT_EQ(keep.order, EulerOrder::ZXY);
    EXPECT_TRUE(vectorsNear(angles(keep), in, 1e-14));

    Euler unknown(1, 2, 3, EulerOrder::XYZ);
    // A value that matches no order is still stored, but the angles keep their old values.
    unknown.setFromRotationMatrix(zxy, static_cast<EulerOrder>(7));
    EXPECT_EQ(static_cast<int>(unknown.order), 7);
    EXPECT_EQ(angles(unknown), Vector3(1, 2, 3));

    // The same holds when the unmatched order is the stored one and None selects it.
    Euler stored(1, 2, 3, static_cast<EulerOrder>(-4));
    stored.setFromQuaternion(Quaternion(0, 0, 0, 1), EulerOrder::None);
    EXPECT_EQ(static_cast<int>(stored.order), -4);
    EXPECT_EQ(angles(stored), Vector3(1, 2, 3));
}

TEST(Euler, FromQuaternionDoesNotNormalise) {
    // Twice the length: the matrix elements grow and the angles follow them.
    Quaternion unit;
    unit.setFromAxisAngle(Vector3(0, 0, 1), 0.5);
    // Doubling the components makes their products four times as large. The x-axis element becomes
    // 1 - 8 * sin(0.25)^2, about 0.51, and the sine term 4 * sin(0.5), about 1.92, so z comes out
    // near 1.31 instead of 0.5.
    const Quaternion doubled(unit.x * 2, unit.y * 2, unit.z * 2, unit.w * 2);
    Matrix4 m(true);
    m.makeRotationFromQuaternion(doubled);
    Euler viaMatrix, viaQuaternion;
    viaMatrix.setFromRotationMatrix(m, EulerOrder::XYZ);
    viaQuaternion.setFromQuaternion(doubled, EulerOrder::XYZ);
    // Zero tolerance: both routes must give equal angles.
    EXPECT_TRUE(vectorsNear(angles(viaQuaternion), angles(viaMatrix), 0.0));
    Euler fromUnit;
    fromUnit.setFromQuaternion(unit, EulerOrder::XYZ);
    EXPECT_FALSE(vectorsNear(angles(viaQuaternion), angles(fromUnit), 1e-3));
}
