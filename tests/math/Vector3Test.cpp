/*
 * Checks Vector3's arithmetic, comparison, geometry and transform operations against hand-worked
 * values. Results are compared by bits where rounding, the sign of zero or NaN is part of the
 * expectation, and through a tolerance where square roots or trigonometry make exact agreement
 * unrealistic. Both comparisons return a gtest AssertionResult, so a failure prints the two
 * vectors at 17 digits. Table-driven tests copy each row's input into a local before calling a
 * mutating method, which keeps the rows independent. The matrix tests share one numbered matrix,
 * so an expected value shows which elements were read.
 */
#include "math/Vector3.h"

#include <cmath>
#include <numbers>
#include <type_traits>
#include <vector>

#include <gtest/gtest.h>

#include "MathTestSupport.h"
#include "math/Matrix4.h"
#include "math/Quaternion.h"
#include "math/Vector2.h"

namespace {

using ::sameBits;

// A virtual function or a user-written copy constructor in Vector3 would stop the build here.
static_assert(std::is_trivially_copyable_v<Vector3> && std::is_standard_layout_v<Vector3>);
// Rules out padding and additional data members: the object is exactly three doubles.
static_assert(sizeof(Vector3) == 3 * sizeof(double));
// Pins the return type at compile time, since the value checks below could still pass if float
// were widened to double on return.
static_assert(std::is_same_v<float, decltype(Vector3().angleTo(Vector3()))>);

::testing::AssertionResult sameBits(const Vector3& e, const Vector3& v)
{
    // The scalar overload is visible through the using-declaration above. Without it, this Vector3
    // overload would hide the global one inside the namespace.
    if (sameBits(e.x, v.x) && sameBits(e.y, v.y) && sameBits(e.z, v.z)) {
        return ::testing::AssertionSuccess();
    }
    return ::testing::AssertionFailure() << std::setprecision(17) << "expected (" << e.x << ", " << e.y << ", "
                                         << e.z << "), got (" << v.x << ", " << v.y << ", " << v.z << ")";
}

::testing::AssertionResult near(const Vector3& e, const Vector3& v, double tolerance)
{
    // Each axis is tested on its own, so the bound is not a distance. A NaN component fails,
    // because a comparison with NaN is false.
    if (std::abs(e.x - v.x) <= tolerance && std::abs(e.y - v.y) <= tolerance && std::abs(e.z - v.z) <= tolerance) {
        return ::testing::AssertionSuccess();
    }
    return ::testing::AssertionFailure() << std::setprecision(17) << "expected (" << e.x << ", " << e.y << ", "
                                         << e.z << "), got (" << v.x << ", " << v.y << ", " << v.z << ")";
}

// Elements 1..16 in storage order: a bottom row (4, 8, 12, 16) that is not (0, 0, 0, 1).
Matrix4 countingMatrix()
{
    // The constructor argument has no effect on the result, since the loop writes all 16 elements.
    Matrix4 m(false);
    for (int i = 0; i < 16; ++i) {
        m.e[i] = i + 1;
    }
    return m;
}

TEST(Vector3Test, Construction)
{
    EXPECT_TRUE(sameBits(Vector3(0, 0, 0), Vector3()));
    EXPECT_TRUE(sameBits(Vector3(2.5, 2.5, 2.5), Vector3(2.5)));
    EXPECT_TRUE(sameBits(Vector3(1, 2, 3), Vector3(Vector2(1, 2), 3)));
    Vector3 v;
    // Binding the result to a reference and comparing addresses shows that assignment returns the
    // object itself, not a copy.
    Vector3& assigned = (v = Vector3(4, 5, 6));
    EXPECT_EQ(&v, &assigned);
    EXPECT_TRUE(sameBits(Vector3(4, 5, 6), v));
    v.set(Vector2(7, 8), 9);
    EXPECT_TRUE(sameBits(Vector3(7, 8, 9), v));
    v.setZero();
    EXPECT_TRUE(sameBits(Vector3(0, 0, 0), v));
    EXPECT_TRUE(sameBits(Vector2(1, 2).x, Vector3(1, 2, 3).toVector2().x));
    EXPECT_TRUE(sameBits(Vector2(1, 2).y, Vector3(1, 2, 3).toVector2().y));
}

TEST(Vector3Test, ArithmeticOperatorAndNamedFormsAgree)
{
    const Vector3 a(6, -8, 1);
    const Vector3 b(2, 4, -0.5);
    // The member pointer types select the overload: add taking a vector and add taking a double
    // share one name in the table. They also require void returns, so an operator+= that returned
    // a reference would not compile here.
    struct Case {
        Vector3 byValue;
        Vector3 byScalar;
        void (Vector3::*named)(const Vector3&);
        void (Vector3::*namedScalar)(double);
        void (Vector3::*assign)(const Vector3&);
    };
    const std::vector<Case> cases = {
        {a + b, a + 2.0, &Vector3::add, &Vector3::add, &Vector3::operator+=},
        {a - b, a - 2.0, &Vector3::sub, &Vector3::sub, &Vector3::operator-=},
        {a * b, a * 2.0, &Vector3::multiply, &Vector3::multiply, &Vector3::operator*=},
        {a / b, a / 2.0, &Vector3::divide, &Vector3::divide, &Vector3::operator/=},
    };
    // The loop below proves only that the forms agree with each other. These fixed values catch a
    // mistake shared by all of them, for example 6 + 2, -8 + 4 and 1 - 0.5 for the sum.
    EXPECT_TRUE(sameBits(Vector3(8, -4, 0.5), cases[0].byValue));
    EXPECT_TRUE(sameBits(Vector3(4, -12, 1.5), cases[1].byValue));
    EXPECT_TRUE(sameBits(Vector3(12, -32, -0.5), cases[2].byValue));
    EXPECT_TRUE(sameBits(Vector3(3, -2, -2), cases[3].byValue));
    EXPECT_TRUE(sameBits(Vector3(3, -4, 0.5), cases[3].byScalar));
    for (const Case& c : cases) {
        Vector3 v = a;
        (v.*c.named)(b);
        EXPECT_TRUE(sameBits(c.byValue, v));
        v = a;
        (v.*c.assign)(b);
        EXPECT_TRUE(sameBits(c.byValue, v));
        v = a;
        (v.*c.namedScalar)(2.0);
        EXPECT_TRUE(sameBits(c.byScalar, v));
    }
    Vector3 v = a;
    v *= 2.0;
    v -= 1.0;
    // The operand is the object itself. At this point v is (11, -17, 1), from (6, -8, 1) doubled
    // and lowered by 1, and each component must be divided by its own old value.
    v /= v;
    EXPECT_TRUE(sameBits(Vector3(1, 1, 1), v));
    EXPECT_TRUE(sameBits(Vector3(6, -8, 1), a));
}

TEST(Vector3Test, EqualityAcceptsTheToleranceItself)
{
    EXPECT_TRUE(Vector3(1e-12, 0, 0) == Vector3(0, 0, 0));
    EXPECT_FALSE(Vector3(2e-12, 0, 0) == Vector3(0, 0, 0));
    EXPECT_TRUE(Vector3(0, 0, 2e-12) != Vector3(0, 0, 0));
    const Vector3 nan(kNaN, 0, 0);
    EXPECT_FALSE(nan == nan);
    EXPECT_TRUE(nan != nan);
    // The tolerance bounds the distance, not each component. (3, 4, 0) is exactly 5 away and
    // passes, while 0.001 in z pushes the distance just over 5 even though no single component
    // differs by more than 4.
    EXPECT_TRUE(Vector3(0, 0, 0).equals(Vector3(3, 4, 0), 5));
    EXPECT_FALSE(Vector3(0, 0, 0).equals(Vector3(3, 4, 0.001), 5));
}

TEST(Vector3Test, ProductsAndLengths)
{
    const Vector3 a(1, 2, 3);
    const Vector3 b(-4, 5, 0.5);
    EXPECT_EQ(7.5, a.dot(b));
    EXPECT_TRUE(sameBits(Vector3(0, 0, 1), Vector3(1, 0, 0).cross(Vector3(0, 1, 0))));
    // Works out to (-14, -12.5, 13). All the products are exact in binary, so a bit comparison is
    // fair.
    EXPECT_TRUE(sameBits(Vector3(2 * 0.5 - 3 * 5, 3 * -4 - 1 * 0.5, 1 * 5 - 2 * -4), a.cross(b)));
    EXPECT_TRUE(sameBits(b.cross(a).negated(), a.cross(b)));
    EXPECT_TRUE(a.cross(a).isZero());
    EXPECT_EQ(14.0, a.lengthSquared());
    EXPECT_EQ(std::sqrt(14.0), a.length());
    EXPECT_EQ(3.0, Vector3(1, 2, 2).length());
    // The difference is (0, 3, 4), hence 5 and 25 without rounding.
    EXPECT_EQ(5.0, a.distanceTo(Vector3(1, 5, 7)));
    EXPECT_EQ(25.0, a.distanceToSquared(Vector3(1, 5, 7)));
    // Negative zero counts as zero, but NaN does not.
    EXPECT_TRUE(Vector3(-0.0, 0, -0.0).isZero());
    EXPECT_FALSE(Vector3(0, kNaN, 0).isZero());
}

// The cosine is narrowed to float, so small angles vanish: floats just below 1 are about 6e-8
// apart, and a true angle of 1e-4 comes back as 0. Callers needing fine angles cannot rely on this
// method.
TEST(Vector3Test, AngleToIsSinglePrecision)
{
    // This is pi/2 rounded to float and widened again; the double value would be
    // 1.5707963267948966.
    EXPECT_EQ(1.5707963705062866, static_cast<double>(Vector3(1, 0, 0).angleTo(Vector3(0, 1, 0))));
    EXPECT_EQ(0.0f, Vector3(1, 0, 0).angleTo(Vector3(3, 0, 0)));
    EXPECT_EQ(static_cast<float>(std::numbers::pi), Vector3(1, 0, 0).angleTo(Vector3(-2, 0, 0)));
    // A zero vector has no direction, and the result is NaN, not an error or 0.
    EXPECT_TRUE(std::isnan(Vector3(1, 0, 0).angleTo(Vector3(0, 0, 0))));
    EXPECT_NEAR(std::numbers::pi / 3, Vector3(1, 0, 0).angleTo(Vector3(1, std::sqrt(3.0), 0)), 1e-6);
    // The cosine 1 - 5e-9 rounds to the float 1 before the arc cosine.
    EXPECT_EQ(0.0f, Vector3(1, 0, 0).angleTo(Vector3(1, 1e-4, 0)));
}

TEST(Vector3Test, LargestAxisTiesGoToTheLaterAxis)
{
    struct Case {
        Vector3 v;
        int axis;
    };
    // Magnitudes are compared, so -5 beats 2. In (1, -1, 0) the tie between x and y goes to y, and
    // the zero vector, a tie of all three, gives z.
    const std::vector<Case> cases = {
        {{1, -1, 0}, 1}, {{2, 0, -2}, 2}, {{0, 0, 0}, 2}, {{3, 1, 2}, 0},
        {{-5, 1, 2}, 0}, {{1, -5, 2}, 1}, {{1, 2, -5}, 2}, {{0, 3, 3}, 2},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.axis, c.v.largestAxis()) << "(" << c.v.x << ", " << c.v.y << ", " << c.v.z << ")";
    }
}

TEST(Vector3Test, SetLengthAndNormalize)
{
    struct Case {
        Vector3 in;
        double length;
        Vector3 expected;
    };
    // A zero vector, negative zero included, becomes the x axis scaled to the requested length. A
    // negative length reverses direction: (1, 2, 2) has length 3, so -6 scales it by -2. The last
    // row pins the rounding: 3 times the reciprocal 0.2 gives 0.6000000000000001, whereas 3 / 5
    // would give 0.6.
    const std::vector<Case> cases = {
        {{0, 0, 0}, 1, {1, 0, 0}},
        {{-0.0, 0, 0}, 1, {1, 0, 0}},
        {{0, 0, 0}, 5, {5, 0, 0}},
        {{1, 2, 2}, -6, {-2, -4, -4}},
        {{0, 3, 4}, 1, {0, 0.6000000000000001, 0.8}},
    };
    for (const Case& c : cases) {
        Vector3 v = c.in;
        v.setLength(c.length);
        EXPECT_TRUE(sameBits(c.expected, v)) << "setLength " << c.length;
        if (c.length == 1) {
            v = c.in;
            v.normalize();
            EXPECT_TRUE(sameBits(c.expected, v));
        }
    }
}

TEST(Vector3Test, NegateInvertFloorClampMinMaxLerp)
{
    Vector3 v(0, 2, -3);
    // Negating 0 must give -0.0, which a subtraction from zero would not produce.
    EXPECT_TRUE(sameBits(Vector3(-0.0, -2, 3), v.negated()));
    v.negate();
    EXPECT_TRUE(sameBits(Vector3(-0.0, -2, 3), v));

    v = Vector3(2, 4, -0.5);
    EXPECT_TRUE(sameBits(Vector3(0.5, 0.25, -2), v.inverse()));
    EXPECT_TRUE(sameBits(Vector3(2, 4, -0.5), v));
    v.invert();
    EXPECT_TRUE(sameBits(Vector3(0.5, 0.25, -2), v));
    // Division by zero is not guarded, and the sign of the zero decides the sign of the infinity.
    EXPECT_TRUE(sameBits(Vector3(kInf, -kInf, 1), Vector3(0, -0.0, 1).inverse()));

    EXPECT_TRUE(sameBits(Vector3(1, -2, -0.0), Vector3(1.9, -1.1, -0.0).floor()));

    v = Vector3(-1, 5, 0.5);
    v.clamp(Vector3(0, 0, 0), Vector3(1, 1, 1));
    EXPECT_TRUE(sameBits(Vector3(0, 1, 0.5), v));
    // NaN handling is asymmetric. When either side is NaN, max takes the argument's component: a
    // NaN receiver becomes 1, while a NaN argument replaces 1. Below, min keeps the receiver's
    // component in both situations.
    v = Vector3(kNaN, 1, 3);
    v.max(Vector3(1, kNaN, 2));
    EXPECT_TRUE(sameBits(Vector3(1, kNaN, 3), v));
    v = Vector3(kNaN, 1, 3);
    v.min(Vector3(1, kNaN, 2));
    EXPECT_TRUE(sameBits(Vector3(kNaN, 1, 2), v));

    // The parameter is not limited to 0..1: at 1.5 the y component runs past its end point, 10 + 2
    // * 1.5 = 13.
    EXPECT_TRUE(sameBits(Vector3(3, 13, -2), Vector3::lerp(Vector3(0, 10, 0), Vector3(2, 12, -4.0 / 3.0), 1.5)));
}

TEST(Vector3Test, SetComponentSendsEveryOtherIndexToZ)
{
    struct Case {
        int index;
        Vector3 expected;
    };
    // Out-of-range indices, here 5 and -1, are not rejected but write z.
    const std::vector<Case> cases = {
        {0, {9, 0, 0}}, {1, {0, 9, 0}}, {2, {0, 0, 9}}, {5, {0, 0, 9}}, {-1, {0, 0, 9}},
    };
    for (const Case& c : cases) {
        Vector3 v;
        v.setComponent(c.index, 9);
        EXPECT_TRUE(sameBits(c.expected, v)) << "index " << c.index;
    }
}

TEST(Vector3Test, WrapDelta)
{
    struct Case {
        double a;
        double b;
        double period;
        double expected;
    };
    // The difference a - b moves by one period when it exceeds half a period in magnitude: 350 -
    // 10 = 340 becomes -20. Exactly half is left alone on both sides, so 180 and -180 both stay,
    // while 181 turns into -179.
    const std::vector<Case> cases = {
        {350, 10, 360, -20}, {10, 350, 360, 20}, {190, 10, 360, 180}, {-170, 10, 360, -180},
        {191, 10, 360, -179}, {-171, 10, 360, 179}, {30, 10, 360, 20}, {0.75, 0.25, 1, 0.5},
    };
    for (const Case& c : cases) {
        EXPECT_TRUE(sameBits(c.expected, Vector3::wrapDelta(c.a, c.b, c.period)))
            << "wrapDelta(" << c.a << ", " << c.b << ", " << c.period << ")";
    }
    // For these operands wrappedDifference matches plain subtraction bit for bit, even with an x
    // difference of 2e300.
    const Vector3 a(1e300, -7.25, 0);
    const Vector3 b(-1e300, 3, -0.0);
    EXPECT_TRUE(sameBits(a - b, a.wrappedDifference(b)));
}

TEST(Vector3Test, MakePerpendicular)
{
    struct Case {
        Vector3 receiver;
        Vector3 v;
        Vector3 expected;
    };
    // The expected values are v cross a coordinate axis, normalised, with the axis chosen from the
    // receiver's old value: zero leads to y, (0, 7, 0) to x and (5, 1, 1) to z. In the first row
    // (0, 0, 2) cross y is (-2, 0, 0), hence (-1, 0, 0). When v is zero or parallel to the axis
    // the product is zero, and normalising it yields (1, 0, 0).
    const std::vector<Case> cases = {
        {{0, 0, 0}, {0, 0, 2}, {-1, 0, 0}},
        {{0, 0, 0}, {0, 5, 0}, {1, 0, 0}},   // parallel to the chosen y axis
        {{0, 7, 0}, {3, 0, 0}, {1, 0, 0}},   // parallel to the chosen x axis
        {{0, 0, 0}, {0, 0, 0}, {1, 0, 0}},
        {{5, 1, 1}, {2, 3, 4}, Vector3(3, -2, 0) / std::sqrt(13.0)},  // axis z
    };
    for (const Case& c : cases) {
        Vector3 r = c.receiver;
        r.makePerpendicular(c.v);
        EXPECT_TRUE(near(c.expected, r, 1e-15)) << "v (" << c.v.x << ", " << c.v.y << ", " << c.v.z << ")";
    }

    // A general direction: unit length and perpendicular, whatever the receiver.
    const Vector3 v(0.3, -1.7, 2.2);
    for (const Vector3& receiver : {Vector3(1, 0, 0), Vector3(0, 1, 0), Vector3(0, 0, 1)}) {
        Vector3 r = receiver;
        r.makePerpendicular(v);
        EXPECT_NEAR(1.0, r.length(), 1e-15);
        EXPECT_NEAR(0.0, r.dot(v), 1e-15);
    }

    // The receiver as its own argument: the axis is picked from it, then v is its old value.
    Vector3 self(3, 0, 0);
    // With axis z, (3, 0, 0) cross z is (0, -3, 0). Overwriting the receiver with the axis before
    // reading v would lose the input and yield the parallel fallback.
    self.makePerpendicular(self);
    EXPECT_TRUE(sameBits(Vector3(0, -1, 0), self));
}

TEST(Vector3Test, ArrayTransfer)
{
    const double in[] = {9, 1, 2, 3, 9};
    Vector3 v;
    // The second argument is an element offset, and three elements from it must exist. The 9s on
    // either side would show up if the window were shifted.
    v.fromArray(in, 1);
    EXPECT_TRUE(sameBits(Vector3(1, 2, 3), v));
    double out[] = {0, 0, 0, 0, 0};
    v.toArray(out, 2);
    // The element just before the offset must stay untouched.
    EXPECT_EQ(0, out[1]);
    EXPECT_EQ(1, out[2]);
    EXPECT_EQ(2, out[3]);
    EXPECT_EQ(3, out[4]);
}

TEST(Vector3Test, MatrixColumnAndPosition)
{
    const Matrix4 m = countingMatrix();
    Vector3 v;
    // Columns are consecutive in storage: the position comes from e[12] to e[14], and column 1
    // from e[4] to e[6]. The fourth element of each is dropped.
    v.setFromMatrixPosition(m);
    EXPECT_TRUE(sameBits(Vector3(13, 14, 15), v));
    v.setFromMatrixColumn(m, 1);
    EXPECT_TRUE(sameBits(Vector3(5, 6, 7), v));
    v.setFromMatrixColumn(m, 0);
    EXPECT_TRUE(sameBits(Vector3(1, 2, 3), v));
}

TEST(Vector3Test, ApplyMatrix4IgnoresTheBottomRow)
{
    Vector3 v(1, 2, 3);
    v.applyMatrix4(countingMatrix());
    // x' = e0 x + e4 y + e8 z + e12 with e[i] = i + 1.
    EXPECT_TRUE(sameBits(Vector3(1 + 5 * 2 + 9 * 3 + 13, 2 + 6 * 2 + 10 * 3 + 14, 3 + 7 * 2 + 11 * 3 + 15), v));

    v = Vector3(-0.5, 4, 2);
    v.applyMatrix4(Matrix4(true));
    EXPECT_TRUE(sameBits(Vector3(-0.5, 4, 2), v));
}

TEST(Vector3Test, ApplyProjectionDividesByW)
{
    Vector3 v(1, 2, 3);
    v.applyProjection(countingMatrix());
    // Here w is 72. The expectation multiplies by the rounded reciprocal because dividing 51 by 72
    // directly could differ in the last bit.
    const double d = 1.0 / (4 + 8 * 2 + 12 * 3 + 16);
    EXPECT_TRUE(sameBits(Vector3(51 * d, 58 * d, 65 * d), v));

    v = Vector3(-0.5, 4, 2);
    v.applyProjection(Matrix4(true));
    EXPECT_TRUE(sameBits(Vector3(-0.5, 4, 2), v));

    Matrix4 flat(true);
    // With this element cleared, w is 0 for the point used. The reciprocal is infinite, so x
    // becomes 1 * infinity and y becomes 0 * infinity, which is NaN.
    flat.e[15] = 0;
    v = Vector3(1, 0, 0);
    v.applyProjection(flat);
    EXPECT_EQ(kInf, v.x);
    EXPECT_TRUE(std::isnan(v.y));
}

TEST(Vector3Test, TransformDirectionDropsTranslationAndNormalizes)
{
    Matrix4 m(true);
    // The upper 3x3 part turns (3, 7, 4) into (6, 0, 4), of length sqrt(52). The large translation
    // and the 9 in the bottom row are there to spoil the result if either were used.
    m.e[0] = 2;
    m.e[5] = 0;
    m.e[12] = 100;
    m.e[13] = -50;
    m.e[3] = 9;
    Vector3 v(3, 7, 4);
    v.transformDirection(m);
    EXPECT_TRUE(near(Vector3(6, 0, 4) / std::sqrt(52.0), v, 1e-15));

    // A direction that collapses to zero ends up as the x axis, the same fallback that normalize
    // uses.
    Matrix4 zero(false);
    v = Vector3(1, 2, 3);
    v.transformDirection(zero);
    EXPECT_TRUE(sameBits(Vector3(1, 0, 0), v));
}

TEST(Vector3Test, ApplyQuaternionRotates)
{
    Vector3 v(0.3, -1.2, 2.5);
    v.applyQuaternion(Quaternion(0, 0, 0, 1));
    EXPECT_TRUE(sameBits(Vector3(0.3, -1.2, 2.5), v));

    // Half of the 90 degree turn, since a quaternion stores the sine and cosine of half the angle.
    const double h = std::numbers::pi / 4;
    v = Vector3(1, 0, 0);
    v.applyQuaternion(Quaternion(0, 0, std::sin(h), std::cos(h)));
    EXPECT_TRUE(near(Vector3(0, 1, 0), v, 1e-15));

    // General axis and angle against Rodrigues' formula.
    const Vector3 k = Vector3(1, 2, 3) / std::sqrt(14.0);
    const double angle = 0.7;
    const Vector3 p(0.3, -1.2, 2.5);
    // Built from cross and dot alone, so it checks the quaternion path independently. Both sides
    // round, which is why the bound is wider than in the quarter turn.
    const Vector3 expected =
        p * std::cos(angle) + k.cross(p) * std::sin(angle) + k * (k.dot(p) * (1 - std::cos(angle)));
    const double s = std::sin(angle / 2);
    v = p;
    v.applyQuaternion(Quaternion(k.x * s, k.y * s, k.z * s, std::cos(angle / 2)));
    EXPECT_TRUE(near(expected, v, 1e-14));

    // Not normalised first: a non-unit quaternion scales by its squared length.
    v = p;
    v.applyQuaternion(Quaternion(0, 0, 0, 2));
    EXPECT_TRUE(sameBits(p * 4.0, v));
}

} // namespace
