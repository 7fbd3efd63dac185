/*
 * Checks the arithmetic and conversions of Quaternion against hand-computed components, against
 * Matrix4 and Vector3 results, and against its own alternative entry points. Two small builders
 * feed many of the tests: one turns an axis and angle into a quaternion, the other turns a
 * quaternion into a matrix, so that a product or a round trip can be judged by a second route.
 * Exact values are expected where the stored number itself is the contract, tolerances where two
 * routes may round differently. The tests share constants but no mutable state, so they do not
 * depend on running order.
 */
#include "math/Quaternion.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>
#include <string>
#include <vector>

#include "MathExpect.h"
#include "math/Euler.h"
#include "math/Matrix4.h"
#include "math/Vector3.h"

using mathexpect::matricesNear;
using mathexpect::quaternionsNear;
using mathexpect::sameRotation;
using mathexpect::vectorsNear;

namespace {

constexpr double kPi = std::numbers::pi;
const double kNaN = std::numeric_limits<double>::quiet_NaN();
// A quaternion stores half angles, so a quarter turn about z is (0, 0, sin 45, cos 45) in degrees,
// which these two constants supply.
const double kSin45 = std::sin(kPi / 4);
const double kCos45 = std::cos(kPi / 4);

::testing::AssertionResult sameBits(const Quaternion& actual, const Quaternion& expected) {
    // Laid out as x, y, z, w, so the index in the failure message is 0 for x and 3 for w.
    const double a[4] = {actual.x, actual.y, actual.z, actual.w};
    const double b[4] = {expected.x, expected.y, expected.z, expected.w};
    for (int i = 0; i < 4; ++i) {
        if (a[i] != b[i] || std::signbit(a[i]) != std::signbit(b[i])) {
            return quaternionsNear(actual, expected, 0.0) << " (component " << i << ", sign of zero included)";
        }
    }
    return ::testing::AssertionSuccess();
}

// Goes through setFromAxisAngle, which normalises the axis, so callers may pass lengths other than
// one, such as (1, -2, 0.5). The constructor taking the same arguments keeps the axis length and
// would give a scaled vector part.
Quaternion axisAngle(const Vector3& axis, double angle) {
    Quaternion q;
    q.setFromAxisAngle(axis, angle);
    return q;
}

Matrix4 matrixOf(const Quaternion& q) {
    Matrix4 m(true);
    m.makeRotationFromQuaternion(q);
    return m;
}

}  // namespace

TEST(Quaternion, Constructors) {
    EXPECT_TRUE(sameBits(Quaternion(), Quaternion(0, 0, 0, 1)));
    EXPECT_TRUE(sameBits(Quaternion(3, -4, 5), Quaternion(3, -4, 5, 1))) << "w is 1, nothing normalised";
    // The half angle is kPi / 2, whose sine is 1 and whose cosine is 6.1e-17 rather than 0,
    // because kPi is a rounded value. The z component is therefore 2 * 1 = 2.
    EXPECT_TRUE(sameBits(Quaternion(Vector3(0, 0, 2), kPi), Quaternion(0, 0, 2, 6.123233995736766e-17)))
        << "the constructor keeps the axis length";
    EXPECT_TRUE(sameBits(axisAngle(Vector3(0, 0, 2), kPi), Quaternion(0, 0, 1, 6.123233995736766e-17)))
        << "setFromAxisAngle normalises the axis";
    // A zero axis has no direction. The x axis is used in its place, so the result is a half turn
    // about x.
    EXPECT_TRUE(sameBits(axisAngle(Vector3(0, 0, 0), kPi), Quaternion(1, 0, 0, 6.123233995736766e-17)));
    // Opposite vectors leave the rotation axis open. For x against -x the result is a half turn
    // about y.
    EXPECT_TRUE(sameBits(Quaternion(Vector3(1, 0, 0), Vector3(-1, 0, 0)), Quaternion(-0.0, 1, 0, 0)));
}

TEST(Quaternion, ExactComparisonAndArrays) {
    EXPECT_TRUE(Quaternion(1, 2, 3, 4) == Quaternion(1, 2, 3, 4));
    EXPECT_FALSE(Quaternion(1, 2, 3, 4) != Quaternion(1, 2, 3, 4));
    // Doubles between 4 and 8 are about 8.9e-16 apart, so adding 1e-15 to 4 moves it to the next
    // representable value. Equality has no tolerance, so that one step is enough.
    EXPECT_TRUE(Quaternion(1, 2, 3, 4) != Quaternion(1, 2, 3, 4 + 1e-15));
    const Quaternion withNaN(kNaN, 0, 0, 1);
    EXPECT_FALSE(withNaN == withNaN);

    double array[6] = {9, 1, 2, 3, 4, 9};
    Quaternion q;
    // Offset 1 skips the leading 9. The trailing 9 would show up in w if one element too many were
    // skipped.
    q.fromArray(array, 1);
    EXPECT_TRUE(sameBits(q, Quaternion(1, 2, 3, 4)));
    double out[6] = {0, 0, 0, 0, 0, 0};
    // Writing at offset 2 fills indices 2 to 5, the last four of the array, and index 1 must stay
    // 0.
    q.toArray(out, 2);
    EXPECT_EQ(out[1], 0);
    EXPECT_EQ(out[2], 1);
    EXPECT_EQ(out[5], 4);

    q.set(7, 8, 9);
    EXPECT_TRUE(sameBits(q, Quaternion(7, 8, 9, 4))) << "the three-value set keeps w";
    q.set(7, 8, 9, 10);
    EXPECT_TRUE(sameBits(q, Quaternion(7, 8, 9, 10)));
}

TEST(Quaternion, LengthAndNormalisation) {
    const Quaternion q(1, 2, 3, 4);
    // 1*5 + 2*6 + 3*7 + 4*8 = 70, and below 1 + 4 + 9 + 16 = 30.
    EXPECT_EQ(q.dot(Quaternion(5, 6, 7, 8)), 70.0);
    EXPECT_EQ(q.lengthSquared(), 30.0);
    EXPECT_EQ(q.length(), std::sqrt(30.0));

    struct Case {
        std::string name;
        Quaternion in;
        Quaternion normalised;
    };
    // Zero length has no direction and becomes the identity. The general case has length 5 and is
    // scaled by the reciprocal 0.2: 3 * 0.2 rounds to 0.6000000000000001, where 3 / 5 would give
    // 0.6. Replacing the multiplication by a division would therefore fail here.
    const std::vector<Case> cases = {
        {"zero", {0, 0, 0, 0}, {0, 0, 0, 1}},
        {"negative scalar", {0, 0, 0, -2}, {0, 0, 0, -1}},
        {"general", {0, 3, 0, 4}, {0, 0.6000000000000001, 0, 0.8}},
    };
    for (const Case& c : cases) {
        Quaternion n = c.in;
        n.normalize();
        EXPECT_TRUE(sameBits(n, c.normalised)) << c.name;
    }
    Quaternion nan(kNaN, 0, 0, 1);
    nan.normalize();
    EXPECT_TRUE(std::isnan(nan.w)) << "a NaN length is not zero";

    Quaternion zero(0, 0, 0, 0);
    zero.invert();
    EXPECT_TRUE(sameBits(zero, Quaternion(0, 0, 0, 1)));

    Quaternion c(1, -2, 3, 4);
    c.conjugate();
    EXPECT_TRUE(sameBits(c, Quaternion(-1, 2, -3, 4)));
    // Inversion gives the conjugate scaled to unit length: (0, 3, 0, 4) has length 5 and becomes
    // (0, -0.6, 0, 0.8). It does not divide by the squared length, which would give (0, -0.12, 0,
    // 0.16).
    Quaternion inverse(0, 3, 0, 4);
    inverse.invert();
    EXPECT_TRUE(sameBits(inverse, Quaternion(-0.0, -0.6000000000000001, -0.0, 0.8)));
}

TEST(Quaternion, AxisAndAngle) {
    const Quaternion identity;
    // The identity has a zero vector part and so no axis of its own; z is the agreed fallback.
    EXPECT_EQ(identity.axis(), Vector3(0, 0, 1));
    EXPECT_EQ(identity.angle(), 0.0);

    const Quaternion quarter(0, 0, kSin45, kCos45);
    EXPECT_TRUE(vectorsNear(quarter.axis(), Vector3(0, 0, 1), 1e-15));
    // The angle is reported in degrees, while setFromAxisAngle takes radians.
    EXPECT_NEAR(quarter.angle(), 90.0, 1e-12);

    const Quaternion q = axisAngle(Vector3(1, -2, 0.5), 1.1);
    Vector3 axis(1, -2, 0.5);
    axis.normalize();
    EXPECT_TRUE(vectorsNear(q.axis(), axis, 1e-15));
    EXPECT_NEAR(q.angle(), 1.1 * 180 / kPi, 1e-12);

    // A w of 2 is no cosine of a real angle. The axis then falls back to z as for the identity,
    // and the angle becomes NaN instead of being clamped to 0.
    const Quaternion tooLong(0.3, 0, 0, 2);
    EXPECT_EQ(tooLong.axis(), Vector3(0, 0, 1));
    EXPECT_TRUE(std::isnan(tooLong.angle()));
}

TEST(Quaternion, HamiltonProductMatchesMatrixProduct) {
    // Quarter turns about two different axes do not commute, so swapped operands cannot go
    // unnoticed.
    const Quaternion a = axisAngle(Vector3(1, 0, 0), kPi / 2);
    const Quaternion b = axisAngle(Vector3(0, 1, 0), kPi / 2);

    Quaternion ab;
    ab.multiplyQuaternions(a, b);
    EXPECT_TRUE(matricesNear(matrixOf(ab), matrixOf(a) * matrixOf(b), 1e-15));

    // multiply puts the argument on the right (a * b) and premultiply puts it on the left (b * a).
    Quaternion viaMultiply = a;
    viaMultiply.multiply(b);
    EXPECT_TRUE(sameBits(viaMultiply, ab));
    Quaternion viaPremultiply = a;
    viaPremultiply.premultiply(b);
    EXPECT_FALSE(sameRotation(viaPremultiply, ab, 1e-6)) << "the two orders differ";
    EXPECT_TRUE(matricesNear(matrixOf(viaPremultiply), matrixOf(b) * matrixOf(a), 1e-15));

    // The receiver may also be an operand. Both inputs must be read in full before the first
    // component is written, otherwise later components would mix old and new values.
    Quaternion receiverAsA = a;
    receiverAsA.multiplyQuaternions(receiverAsA, b);
    EXPECT_TRUE(sameBits(receiverAsA, ab));
    Quaternion receiverAsB = b;
    receiverAsB.multiplyQuaternions(a, receiverAsB);
    EXPECT_TRUE(sameBits(receiverAsB, ab));

    // Squared into a separate object first, to have a reference for the case where receiver and
    // argument are one object.
    Quaternion square;
    square.multiplyQuaternions(a, a);
    Quaternion self = a;
    self.multiply(self);
    EXPECT_TRUE(sameBits(self, square));
}

TEST(Quaternion, FromEulerCarriesSinglePrecision) {
    Quaternion q;
    q.setFromEuler(Euler(1, 0, 0, EulerOrder::XYZ));
    // This is sin(0.5) rounded to float and widened again. The double sine is 0.479425538..., so
    // the two part at the eighth decimal, and the next check fails if the conversion is ever done
    // in full double precision.
    EXPECT_EQ(q.x, 0.4794255495071411);
    EXPECT_NE(q.x, std::sin(0.5));
    EXPECT_EQ(q.w, static_cast<double>(static_cast<float>(std::cos(0.5))));
}

// The documented formula: float sines and cosines of the half angles, float
// products left to right, and a sign table per order.
TEST(Quaternion, FromEulerFollowsTheSignTableInSinglePrecision) {
    struct Case {
        EulerOrder order;
        // Signs of the second product in x, y, z and w. The first product is positive in each
        // component.
        float sx, sy, sz, sw;
    };
    const std::vector<Case> cases = {
        {EulerOrder::XYZ, 1, -1, 1, -1}, {EulerOrder::YZX, 1, 1, -1, -1}, {EulerOrder::ZXY, -1, 1, 1, -1},
        {EulerOrder::XZY, -1, -1, 1, 1}, {EulerOrder::YXZ, 1, -1, -1, 1}, {EulerOrder::ZYX, -1, 1, -1, 1},
    };
    // Three different non-zero angles, one negative, so that exchanged axes or a wrong sign change
    // the result.
    const double x = 0.3, y = -0.5, z = 0.7;
    // Sine and cosine are evaluated in double and narrowed afterwards. Calling the float overloads
    // could round differently and break the exact comparison.
    const float c1 = static_cast<float>(std::cos(x / 2.0)), s1 = static_cast<float>(std::sin(x / 2.0));
    const float c2 = static_cast<float>(std::cos(y / 2.0)), s2 = static_cast<float>(std::sin(y / 2.0));
    const float c3 = static_cast<float>(std::cos(z / 2.0)), s3 = static_cast<float>(std::sin(z / 2.0));
    for (const Case& c : cases) {
        // The grouping matters because each float product rounds: c1 * s2 * s3 is formed first and
        // then given its sign. The sums are still float and widen when passed to the constructor.
        const Quaternion expected(s1 * c2 * c3 + c.sx * (c1 * s2 * s3), c1 * s2 * c3 + c.sy * (s1 * c2 * s3),
                                  c1 * c2 * s3 + c.sz * (s1 * s2 * c3), c1 * c2 * c3 + c.sw * (s1 * s2 * s3));
        Quaternion q;
        q.setFromEuler(Euler(x, y, z, c.order));
        EXPECT_TRUE(sameBits(q, expected)) << "order " << static_cast<int>(c.order);
    }
}

TEST(Quaternion, FromEulerOrderEdgeCases) {
    for (int order = 1; order <= 6; ++order) {
        // Starts from non-identity values, so a component left unwritten would show.
        Quaternion q(5, 6, 7, 8);
        q.setFromEuler(Euler(0, 0, 0, static_cast<EulerOrder>(order)));
        EXPECT_TRUE(sameBits(q, Quaternion(0, 0, 0, 1))) << "order " << order;
    }
    // None overwrites the quaternion with zeros, whereas the values 7 and -1 tested below leave it
    // as it was.
    Quaternion none(5, 6, 7, 8);
    none.setFromEuler(Euler(0.1, 0.2, 0.3, EulerOrder::None));
    EXPECT_TRUE(sameBits(none, Quaternion(0, 0, 0, 0))) << "order 0 gives zero, not the identity";
    for (int order : {7, -1}) {
        Quaternion q(5, 6, 7, 8);
        q.setFromEuler(Euler(0.1, 0.2, 0.3, static_cast<EulerOrder>(order)));
        EXPECT_TRUE(sameBits(q, Quaternion(5, 6, 7, 8))) << "order " << order;
    }
}

// Order ABC is the product qA * qB * qC of the single-axis rotations.
TEST(Quaternion, FromEulerComposesInTheNamedOrder) {
    const double x = 0.3, y = -0.5, z = 0.7;
    const Quaternion qx = axisAngle(Vector3(1, 0, 0), x);
    const Quaternion qy = axisAngle(Vector3(0, 1, 0), y);
    const Quaternion qz = axisAngle(Vector3(0, 0, 1), z);
    struct Case {
        EulerOrder order;
        // Pointers to the three rotations above, which stay alive for the whole test.
        const Quaternion* first;
        const Quaternion* second;
        const Quaternion* third;
    };
    const std::vector<Case> cases = {
        {EulerOrder::XYZ, &qx, &qy, &qz}, {EulerOrder::YZX, &qy, &qz, &qx}, {EulerOrder::ZXY, &qz, &qx, &qy},
        {EulerOrder::XZY, &qx, &qz, &qy}, {EulerOrder::YXZ, &qy, &qx, &qz}, {EulerOrder::ZYX, &qz, &qy, &qx},
    };
    for (const Case& c : cases) {
        // multiply appends on the right, so this builds (first * second) * third.
        Quaternion expected = *c.first;
        expected.multiply(*c.second);
        expected.multiply(*c.third);
        Quaternion q;
        q.setFromEuler(Euler(x, y, z, c.order));
        // Single-precision components.
        EXPECT_TRUE(quaternionsNear(q, expected, 1e-7)) << "order " << static_cast<int>(c.order);
    }
}

TEST(Quaternion, FromUnitVectors) {
    struct Case {
        std::string name;
        Vector3 from;
        Vector3 to;
        Quaternion expected;
    };
    // For opposite vectors the cross product is zero and gives no axis, so a perpendicular one is
    // chosen: +y for the x pair and -y for the z pair.
    const std::vector<Case> cases = {
        {"opposite along x", {1, 0, 0}, {-1, 0, 0}, {-0.0, 1, 0, 0}},
        {"opposite along z", {0, 0, 1}, {0, 0, -1}, {0, -1, 0, 0}},
        {"same direction", {0.6, 0, 0.8}, {0.6, 0, 0.8}, {0, 0, 0, 1}},
    };
    for (const Case& c : cases) {
        Quaternion q(9, 9, 9, 9);
        q.setFromUnitVectors(c.from, c.to);
        EXPECT_TRUE(quaternionsNear(q, c.expected, 1e-16)) << c.name;
    }
    // 0 and -0 differ by zero, so comparing a difference with a tolerance cannot see the sign. It
    // is checked separately.
    Quaternion halfTurn;
    halfTurn.setFromUnitVectors(Vector3(1, 0, 0), Vector3(-1, 0, 0));
    EXPECT_TRUE(std::signbit(halfTurn.x)) << "x is -0";

    Vector3 from(1, 2, 3), to(-2, 0.5, 1);
    // Both vectors must have length one before they are handed over.
    from.normalize();
    to.normalize();
    const Quaternion q(from, to);
    EXPECT_NEAR(q.length(), 1.0, 1e-15);
    EXPECT_TRUE(vectorsNear(Quaternion::rotate(q, from), to, 1e-15));
}

TEST(Quaternion, FromRotationMatrixBranches) {
    Quaternion fromIdentity(9, 9, 9, 9);
    fromIdentity.setFromRotationMatrix(Matrix4(true));
    EXPECT_TRUE(sameBits(fromIdentity, Quaternion(0, 0, 0, 1)));

    Matrix4 halfTurnX(true);
    // Scaling by (1, -1, -1) is the matrix of a half turn about x. Its rotation part has trace -1,
    // and m11 is the largest diagonal entry.
    halfTurnX.makeScale(1, -1, -1);
    Quaternion q;
    q.setFromRotationMatrix(halfTurnX);
    EXPECT_TRUE(sameBits(q, Quaternion(1, 0, 0, 0))) << "the m11 branch";

    // One rotation per branch: trace > 0, then m11, m22, m33 largest.
    struct Case {
        std::string name;
        Quaternion q;
    };
    // The trace is 1 + 2 * cos(angle): about 1.9 at 1.1 radians but -0.94 at 2.9. Once it is
    // negative, the dominant axis component decides which diagonal entry is largest.
    const std::vector<Case> cases = {
        {"trace", axisAngle(Vector3(1, -2, 0.5), 1.1)},
        {"m11", axisAngle(Vector3(1, 0.1, -0.2), 2.9)},
        {"m22", axisAngle(Vector3(0.1, 1, 0.3), 2.9)},
        {"m33", axisAngle(Vector3(-0.2, 0.1, 1), 2.9)},
        {"half turn y", Quaternion(0, 1, 0, 0)},
        {"half turn z", Quaternion(0, 0, 1, 0)},
    };
    for (const Case& c : cases) {
        Quaternion back(9, 9, 9, 9);
        back.setFromRotationMatrix(matrixOf(c.q));
        // q and -q describe the same rotation, so a matrix cannot tell which of them it was built
        // from.
        EXPECT_TRUE(sameRotation(back, c.q, 1e-15)) << c.name;
    }
}

TEST(Quaternion, SlerpInPlace) {
    const Quaternion identity;
    struct Case {
        std::string name;
        Quaternion start;
        Quaternion target;
        double t;
        Quaternion expected;
        double tolerance;
    };
    // Half angles of an eighth turn. A target of (0, 0, -sin 45, -cos 45) has a negative dot
    // product with the identity, so its negation, a quarter turn, is approached, and the midpoint
    // is 45 degrees.
    const double sin22 = std::sin(kPi / 8), cos22 = std::cos(kPi / 8);
    // Tolerance 0 marks cases that return an input unchanged, even one that is not normalised. The
    // near-parallel case gives the midpoint although t is 0.9: t is ignored there. At t = 2 the
    // half turn is carried on to a full turn, which is w = -1.
    const std::vector<Case> cases = {
        {"quarter turn", identity, {0, 0, 1, 0}, 0.5, {0, 0, kSin45, kCos45}, 1e-15},
        {"negative dot takes the negated target", identity, {0, 0, -kSin45, -kCos45}, 0.5, {0, 0, sin22, cos22}, 1e-15},
        {"t = 1 copies even a negated target", identity, {0, 0, -kSin45, -kCos45}, 1.0,
         {0, 0, -kSin45, -kCos45}, 0.0},
        {"t = 0 keeps the start", {0, 0, 3, 4}, {0, 0, 1, 0}, 0.0, {0, 0, 3, 4}, 0.0},
        {"equal quaternions", identity, identity, 0.3, identity, 0.0},
        {"near parallel averages", identity, {0, 0, 0.0005, 0.999999875}, 0.9, {0, 0, 0.00025, 0.9999999375}, 1e-15},
        {"extrapolates", identity, {0, 0, 1, 0}, 2.0, {0, 0, 0, -1}, 1e-15},
    };
    for (const Case& c : cases) {
        Quaternion q = c.start;
        q.slerp(c.target, c.t);
        EXPECT_TRUE(quaternionsNear(q, c.expected, c.tolerance)) << c.name;

        const Quaternion fromStatic = Quaternion::slerp(c.start, c.target, c.t);
        EXPECT_TRUE(sameBits(fromStatic, q)) << c.name;
    }

    // Unnormalised result: the plain average is shorter than one.
    Quaternion averaged;
    // The average is (0, 0, 0.00025, 0.9999999375), with length about 0.99999997.
    averaged.slerp(Quaternion(0, 0, 0.0005, 0.999999875), 0.5);
    EXPECT_LT(averaged.length(), 1.0);

    Quaternion self = axisAngle(Vector3(0, 1, 0), 0.4);
    const Quaternion before = self;
    self.slerp(self, 0.5);
    EXPECT_TRUE(quaternionsNear(self, before, 1e-16)) << "the target may be the receiver";
}

TEST(Quaternion, StaticSlerpOfEqualValuesIsTheFirst) {
    const Quaternion a(0, 0, 0, 0);
    const Quaternion r = Quaternion::slerp(a, Quaternion(0, 0, 0, 0), 0.5);
    EXPECT_TRUE(sameBits(r, a));

    // Interpolated in place, this pair would move (cosHalf 0.25 is far from 1).
    const Quaternion half(0, 0, 0, 0.5);
    Quaternion inPlace = half;
    inPlace.slerp(half, 0.5);
    // Confirms the premise first: if the in-place form kept the value too, the next check could
    // not show that the static form returns early.
    ASSERT_FALSE(inPlace == half);
    // The second argument is a separate object, so the shortcut has to compare values, not
    // addresses.
    EXPECT_TRUE(sameBits(Quaternion::slerp(half, Quaternion(0, 0, 0, 0.5), 0.5), half));
}

TEST(Quaternion, Rotate) {
    EXPECT_TRUE(vectorsNear(Quaternion::rotate(Quaternion(0, 0, kSin45, kCos45), Vector3(1, 0, 0)), Vector3(0, 1, 0),
                            1e-15));
    const Quaternion q = axisAngle(Vector3(1, -2, 0.5), 1.1);
    const Vector3 v(0.3, 4, -2);
    // Compares the direct rotation with the matrix route, and below with the in-place vector
    // method.
    EXPECT_TRUE(vectorsNear(Quaternion::rotate(q, v), matrixOf(q).transformPoint(v), 1e-14));
    Vector3 applied = v;
    applied.applyQuaternion(q);
    EXPECT_TRUE(vectorsNear(Quaternion::rotate(q, v), applied, 1e-14));
}

TEST(Quaternion, MatrixRoundTrip) {
    // The last two axes are not unit length; axisAngle normalises them. With (1, 1, 1) the
    // diagonal entries are equal apart from rounding, which tests ties between branches.
    for (const Vector3& axis : {Vector3(1, 0, 0), Vector3(0, 1, 0), Vector3(0, 0, 1), Vector3(1, 1, 1),
                                Vector3(-3, 0.5, 2)}) {
        // 3.0 and -2.5 make the trace negative (about -0.98 and -0.60), while 0, 0.4 and 1.6 keep
        // it positive, so both kinds of branch run.
        for (double angle : {0.0, 0.4, 1.6, 3.0, -2.5}) {
            const Quaternion q = axisAngle(axis, angle);
            Quaternion back;
            back.setFromRotationMatrix(matrixOf(q));
            EXPECT_TRUE(sameRotation(back, q, 1e-15)) << "angle " << angle;
        }
    }
}
