/*
 * Checks Vector4's arithmetic, comparison and length operations, then its interpolation in detail.
 * Bitwise comparison covers exact results and the sign of zero, while a tolerance covers results
 * that pass through trigonometry. The interpolation tests follow the decisions in turn: exact end
 * points, the sign flip for obtuse angles, the linear blend for nearly parallel inputs, and the
 * spherical blend otherwise. Two bounds recur there: 1e-6 where single-precision weights limit
 * accuracy, and 1e-15 where the arithmetic stays in double.
 */
#include "math/Vector4.h"

#include <cmath>
#include <type_traits>
#include <vector>

#include <gtest/gtest.h>

#include "MathTestSupport.h"
#include "math/Vector3.h"

namespace {

using ::sameBits;

// These two assertions fix the layout as four plain doubles, so a virtual function, additional
// data or padding breaks the build.
static_assert(std::is_trivially_copyable_v<Vector4> && std::is_standard_layout_v<Vector4>);
static_assert(sizeof(Vector4) == 4 * sizeof(double));

::testing::AssertionResult sameBits(const Vector4& e, const Vector4& v)
{
    if (sameBits(e.x, v.x) && sameBits(e.y, v.y) && sameBits(e.z, v.z) && sameBits(e.w, v.w)) {
        return ::testing::AssertionSuccess();
    }
    return ::testing::AssertionFailure() << std::setprecision(17) << "expected (" << e.x << ", " << e.y << ", "
                                         << e.z << ", " << e.w << "), got (" << v.x << ", " << v.y << ", "
                                         << v.z << ", " << v.w << ")";
}

::testing::AssertionResult near(const Vector4& e, const Vector4& v, double tolerance)
{
    // A NaN in any component makes its comparison false, so the result is a failure and not a
    // silent match.
    if (std::abs(e.x - v.x) <= tolerance && std::abs(e.y - v.y) <= tolerance && std::abs(e.z - v.z) <= tolerance
        && std::abs(e.w - v.w) <= tolerance) {
        return ::testing::AssertionSuccess();
    }
    return ::testing::AssertionFailure() << std::setprecision(17) << "expected (" << e.x << ", " << e.y << ", "
                                         << e.z << ", " << e.w << "), got (" << v.x << ", " << v.y << ", "
                                         << v.z << ", " << v.w << ")";
}

// Exact spherical interpolation of two unit vectors in the x-y plane.
Vector4 planarSlerp(double angleA, double angleB, double t)
{
    // On a unit circle, spherical interpolation is linear in the angle. From 0 to pi/2 at t = 0.25
    // the angle is pi/8, giving about (0.924, 0.383).
    const double angle = angleA + (angleB - angleA) * t;
    return Vector4(std::cos(angle), std::sin(angle), 0, 0);
}

TEST(Vector4Test, Construction)
{
    EXPECT_TRUE(sameBits(Vector4(0, 0, 0, 0), Vector4()));
    EXPECT_TRUE(sameBits(Vector4(1, 2, 3, 4), Vector4(Vector3(1, 2, 3), 4)));
    Vector4 v;
    Vector4& assigned = (v = Vector4(5, 6, 7, 8));
    EXPECT_EQ(&v, &assigned);
    EXPECT_TRUE(sameBits(Vector4(5, 6, 7, 8), v));
    v.set(-1, -2, -3, -4);
    EXPECT_TRUE(sameBits(Vector4(-1, -2, -3, -4), v));
    v.setZero();
    EXPECT_TRUE(sameBits(Vector4(0, 0, 0, 0), v));
    // The conversion drops w without dividing by it; a division by 4 would give 0.25 for x.
    const Vector3 xyz = Vector4(1, 2, 3, 4).toVector3();
    EXPECT_EQ(1, xyz.x);
    EXPECT_EQ(2, xyz.y);
    EXPECT_EQ(3, xyz.z);
}

TEST(Vector4Test, ArithmeticOperatorAndNamedFormsAgree)
{
    const Vector4 a(6, -8, 1, 0.5);
    const Vector4 b(2, 4, -0.5, 0.25);
    // One name such as add covers a vector and a scalar overload, and each field's pointer type
    // picks the right one. The void return types must match exactly.
    struct Case {
        Vector4 byValue;
        Vector4 byScalar;
        void (Vector4::*named)(const Vector4&);
        void (Vector4::*namedScalar)(double);
        void (Vector4::*assign)(const Vector4&);
    };
    const std::vector<Case> cases = {
        {a + b, a + 2.0, &Vector4::add, &Vector4::add, &Vector4::operator+=},
        {a - b, a - 2.0, &Vector4::sub, &Vector4::sub, &Vector4::operator-=},
        {a * b, a * 2.0, &Vector4::multiply, &Vector4::multiply, &Vector4::operator*=},
        {a / b, a / 2.0, &Vector4::divide, &Vector4::divide, &Vector4::operator/=},
    };
    // Fixed values are needed because the loop compares the forms only with one another, and they
    // could all share the same error.
    EXPECT_TRUE(sameBits(Vector4(8, -4, 0.5, 0.75), cases[0].byValue));
    EXPECT_TRUE(sameBits(Vector4(4, -12, 1.5, 0.25), cases[1].byValue));
    EXPECT_TRUE(sameBits(Vector4(12, -32, -0.5, 0.125), cases[2].byValue));
    EXPECT_TRUE(sameBits(Vector4(3, -2, -2, 2), cases[3].byValue));
    EXPECT_TRUE(sameBits(Vector4(8, -6, 3, 2.5), cases[0].byScalar));
    for (const Case& c : cases) {
        Vector4 v = a;
        (v.*c.named)(b);
        EXPECT_TRUE(sameBits(c.byValue, v));
        v = a;
        (v.*c.assign)(b);
        EXPECT_TRUE(sameBits(c.byValue, v));
        v = a;
        (v.*c.namedScalar)(2.0);
        EXPECT_TRUE(sameBits(c.byScalar, v));
    }
    Vector4 v = a;
    v += 1.0;
    v *= 0.5;
    // Subtracting the object from itself must leave positive zeros. Before this step v is (3.5,
    // -3.5, 1, 0.75).
    v -= v;
    EXPECT_TRUE(sameBits(Vector4(0, 0, 0, 0), v));
    EXPECT_TRUE(sameBits(Vector4(6, -8, 1, 0.5), a));
}

TEST(Vector4Test, EqualityRejectsTheToleranceItself)
{
    // The bound is exclusive, unlike Vector3's, so a difference of exactly 1e-12 already counts as
    // unequal. Replacing one vector type with the other changes results at this boundary.
    EXPECT_FALSE(Vector4(1e-12, 0, 0, 0) == Vector4(0, 0, 0, 0));
    EXPECT_TRUE(Vector4(1e-12, 0, 0, 0) != Vector4(0, 0, 0, 0));
    EXPECT_TRUE(Vector4(5e-13, 0, 0, 0) == Vector4(0, 0, 0, 0));
    EXPECT_TRUE(Vector4(0, 0, 0, 5e-13) == Vector4(0, 0, 0, 0));
    // The difference (3, 4, 0, 0) has length 5, which is not below 5. A per-component test would
    // have accepted it, since its largest component is 4.
    EXPECT_FALSE(Vector4(0, 0, 0, 0).equals(Vector4(3, 4, 0, 0), 5));
    EXPECT_TRUE(Vector4(0, 0, 0, 0).equals(Vector4(3, 4, 0, 0), 5.000001));
    const Vector4 nan(0, 0, 0, kNaN);
    EXPECT_FALSE(nan == nan);
}

TEST(Vector4Test, ProductsAndLengths)
{
    const Vector4 a(1, -2, 3, -4);
    EXPECT_EQ(10.0, a.manhattanLength());
    EXPECT_EQ(30.0, a.lengthSquared());
    EXPECT_EQ(std::sqrt(30.0), a.length());
    EXPECT_EQ(1 * 0.5 + -2 * 2 + 3 * -1 + -4 * 4, a.dot(Vector4(0.5, 2, -1, 4)));
    // The difference is (1, 2, 2, 4), whose squares sum to 25.
    EXPECT_EQ(5.0, Vector4(1, 1, 1, 1).distanceTo(Vector4(2, 3, 3, 5)));
    EXPECT_TRUE(sameBits(Vector4(-1, 2, -3, 4), a.negated()));
    EXPECT_TRUE(sameBits(Vector4(1, -0.5, 1.0 / 3.0, -0.25), a.inverse()));
    EXPECT_TRUE(Vector4(-0.0, 0, 0, -0.0).isZero());
    EXPECT_FALSE(Vector4(0, 0, 0, kNaN).isZero());
}

TEST(Vector4Test, SetLengthAndNormalize)
{
    struct Case {
        Vector4 in;
        double length;
        Vector4 expected;
    };
    // For a zero vector x alone is replaced by the requested length. The second row shows this: z
    // keeps its negative zero. In the fourth row the length is 2, so reaching 10 multiplies by 5.
    const std::vector<Case> cases = {
        {{0, 0, 0, 0}, 1, {1, 0, 0, 0}},
        {{-0.0, 0, -0.0, 0}, 1, {1, 0, -0.0, 0}},
        {{0, 0, 0, 0}, 2, {2, 0, 0, 0}},
        {{1, 1, 1, 1}, 10, {5, 5, 5, 5}},
        {{0, 0, 0, -3}, 1, {0, 0, 0, -1}},
    };
    for (const Case& c : cases) {
        Vector4 v = c.in;
        v.setLength(c.length);
        EXPECT_TRUE(sameBits(c.expected, v)) << "setLength " << c.length;
        if (c.length == 1) {
            v = c.in;
            v.normalize();
            EXPECT_TRUE(sameBits(c.expected, v));
        }
    }
}

TEST(Vector4Test, InterpolateEndpointsAreExactCopies)
{
    const Vector4 a(3, -1, 2, 7);
    const Vector4 b(0.5, 0.5, -9, 1);
    // At the end points the input comes back unnormalised: a has length sqrt(63) and stays that
    // way, whereas results between the ends have unit length. Negative zero counts as the start,
    // and opposite vectors cause no trouble at t = 0.
    EXPECT_TRUE(sameBits(a, Vector4::interpolate(a, b, 0)));
    EXPECT_TRUE(sameBits(a, Vector4::interpolate(a, b, -0.0)));
    EXPECT_TRUE(sameBits(b, Vector4::interpolate(a, b, 1)));
    EXPECT_TRUE(sameBits(a, Vector4::interpolate(a, a.negated(), 0)));
}

TEST(Vector4Test, InterpolateSpherical)
{
    // Single-precision trigonometry: within 1e-6 of the exact arc.
    const Vector4 mid = Vector4::interpolate(Vector4(1, 0, 0, 0), Vector4(0, 1, 0, 0), 0.5);
    EXPECT_TRUE(near(Vector4(std::sqrt(0.5), std::sqrt(0.5), 0, 0), mid, 1e-6));
    // The direction carries single-precision error, but the final normalisation runs in double, so
    // the length is far more accurate than the components.
    EXPECT_NEAR(1.0, mid.length(), 1e-15);

    const double pi2 = std::acos(0.0);
    for (double t : {0.1, 0.25, 0.75, 0.9}) {
        const Vector4 v = Vector4::interpolate(Vector4(1, 0, 0, 0), Vector4(0, 1, 0, 0), t);
        EXPECT_TRUE(near(planarSlerp(0, pi2, t), v, 1e-6)) << "t " << t;
    }
    // Inputs of other lengths keep their lengths in the weighted sum; only the
    // sum is normalised.
    const double t = 0.25;
    // The usual division by the sine of the full angle is left out, because a common factor
    // cancels when the sum is normalised. The weights are about 0.924 and 0.383, so the longer
    // first vector dominates.
    Vector4 expected = Vector4(4, 0, 0, 0) * std::sin(pi2 * (1 - t)) + Vector4(0, 0.5, 0, 0) * std::sin(pi2 * t);
    expected.normalize();
    const Vector4 scaled = Vector4::interpolate(Vector4(4, 0, 0, 0), Vector4(0, 0.5, 0, 0), t);
    EXPECT_TRUE(near(expected, scaled, 1e-6));
    EXPECT_NEAR(1.0, scaled.length(), 1e-15);
}

TEST(Vector4Test, InterpolateWeightsAreSinglePrecision)
{
    const Vector4 a(0.9, 0.1, -0.3, 0.2);
    const Vector4 b(0.2, 0.8, 0.4, 0.1);
    const double t = 0.35;
    // The documented steps: float arc cosine, float sines, float reciprocal.
    const double c = a.dot(b) / (a.length() * b.length());
    const float theta = std::acos(static_cast<float>(c));
    // Divided in float and then widened. A double reciprocal would change low bits and fail the
    // bitwise check at the end.
    const double k = 1.0f / std::sin(theta);
    // The product theta * (1 - t) is formed in double and narrowed before the sine, so the place
    // of each cast matters as much as the cast itself.
    const double wa = static_cast<double>(std::sin(static_cast<float>(theta * (1 - t)))) * k;
    const double wb = static_cast<double>(std::sin(static_cast<float>(theta * t))) * k;
    Vector4 expected = a * wa + b * wb;
    expected.normalize();
    EXPECT_TRUE(sameBits(expected, Vector4::interpolate(a, b, t)));
}

TEST(Vector4Test, InterpolateTakesTheShortWayRound)
{
    const Vector4 v = Vector4::interpolate(Vector4(1, 0, 0, 0), Vector4(-1, 0.001, 0, 0), 0.5);
    // The dot product is -1, so the second vector is negated to (1, -0.001, 0, 0). The pair is
    // then almost parallel, which selects the linear blend and allows the tight bound below.
    Vector4 expected = Vector4(1, 0, 0, 0) * 0.5 + Vector4(1, -0.001, 0, 0) * 0.5;
    expected.normalize();
    EXPECT_TRUE(near(expected, v, 1e-15));
    EXPECT_TRUE(near(Vector4(1, -0.0005, 0, 0), v, 1e-6));

    // A wide obtuse angle: the spherical path toward -b.
    const double angle = 2.5;
    const Vector4 w = Vector4::interpolate(Vector4(1, 0, 0, 0), Vector4(std::cos(angle), std::sin(angle), 0, 0), 0.5);
    // The negated end point lies at 2.5 - pi, about -0.64 radians, so halfway is about -0.32. The
    // angle is wide enough to stay on the spherical path.
    EXPECT_TRUE(near(planarSlerp(0, angle - std::acos(-1.0), 0.5), w, 1e-6));
}

TEST(Vector4Test, InterpolateLinearWithinOnePercentOfParallel)
{
    // Parallelism is judged after dividing by the lengths, so 2 and 5 along x count as parallel.
    // The blend, 3.5, is then normalised to 1.
    EXPECT_TRUE(sameBits(Vector4(1, 0, 0, 0), Vector4::interpolate(Vector4(2, 0, 0, 0), Vector4(5, 0, 0, 0), 0.5)));

    // 1 - cos(angle) on either side of 0.01: the linear blend, normalised, and
    // the arc differ by about 4e-5 here, far more than single precision. The
    // bound is the float 0.01 (0.009999999776482582), so 0.0099999999 is
    // already spherical.
    const double t = 0.25;
    struct Case {
        double oneMinusCos;
        bool linear;
    };
    for (const Case& c : {Case{0.0098, true}, Case{0.0099999997, true}, Case{0.0099999999, false},
                          Case{0.0102, false}}) {
        // Turns the wanted value of 1 - cos into an angle, so that each row lands on its intended
        // side of the bound.
        const double angle = std::acos(1 - c.oneMinusCos);
        const Vector4 a(1, 0, 0, 0);
        const Vector4 b(std::cos(angle), std::sin(angle), 0, 0);
        Vector4 linear = a * (1 - t) + b * t;
        linear.normalize();
        const Vector4 arc = planarSlerp(0, angle, t);
        // Guards the test itself: unless the two candidates are further apart than the 1e-6 bound,
        // a row could pass on the wrong path. The assertion ends the test at once if that
        // separation is lost.
        ASSERT_GT(std::abs(linear.y - arc.y), 1e-5);
        const Vector4 v = Vector4::interpolate(a, b, t);
        if (c.linear) {
            // The linear weights never pass through float, so this path is held to double
            // accuracy.
            EXPECT_TRUE(near(linear, v, 1e-15)) << "1 - c = " << c.oneMinusCos;
        } else {
            EXPECT_TRUE(near(arc, v, 1e-6)) << "1 - c = " << c.oneMinusCos;
        }
    }
}

TEST(Vector4Test, InterpolateWithAZeroVectorIsNaN)
{
    // A zero length makes the cosine 0 / 0, and the NaN spreads through the weights into all
    // components, including those that are zero in both inputs. The fallback to the x axis does
    // not apply, since a NaN length is not zero.
    const Vector4 v = Vector4::interpolate(Vector4(0, 0, 0, 0), Vector4(1, 0, 0, 0), 0.5);
    EXPECT_TRUE(std::isnan(v.x) && std::isnan(v.y) && std::isnan(v.z) && std::isnan(v.w));
    // The same holds with the zero vector as the second argument. Callers must rule out zero
    // inputs themselves when t lies between the ends.
    const Vector4 w = Vector4::interpolate(Vector4(1, 0, 0, 0), Vector4(0, 0, 0, 0), 0.3);
    EXPECT_TRUE(std::isnan(w.x) && std::isnan(w.w));
}

} // namespace
