/*
 * Checks Vector2 from operators and lengths to angles, segment intersection and side tests. Many
 * tests are tables of input and expected output run through one loop, with bitwise comparison
 * where the sign of a zero or the last digit is part of the result. Attention goes to the edges:
 * zero vectors, NaN, infinities, values exactly on a limit, and arguments that are the receiver
 * itself. Methods that change the receiver run on fresh copies inside the loops, so table rows do
 * not affect one another.
 */
#include "math/Vector2.h"

#include <cmath>
#include <type_traits>
#include <vector>

#include <gtest/gtest.h>

#include "MathTestSupport.h"
#include "math/MathUtil.h"

namespace {

using ::sameBits;

static_assert(std::is_trivially_copyable_v<Vector2> && std::is_standard_layout_v<Vector2>);
// No padding: an array of vectors is a plain run of x, y pairs.
static_assert(sizeof(Vector2) == 2 * sizeof(double));

::testing::AssertionResult sameBits(const Vector2& expected, const Vector2& actual)
{
    // Compares per coordinate through the double overload, so that 0 and -0 can be told apart
    // where a test depends on it.
    if (sameBits(expected.x, actual.x) && sameBits(expected.y, actual.y)) {
        return ::testing::AssertionSuccess();
    }
    return ::testing::AssertionFailure() << std::setprecision(17) << "expected (" << expected.x << ", "
                                         << expected.y << "), got (" << actual.x << ", " << actual.y << ")";
}

TEST(Vector2Test, ConstructionCopyAndSetters)
{
    EXPECT_TRUE(sameBits(Vector2(0, 0), Vector2()));
    Vector2 v(1.5, -2);
    const Vector2 copy(v);
    EXPECT_TRUE(sameBits(Vector2(1.5, -2), copy));
    Vector2 w;
    Vector2& assigned = (w = v);
    EXPECT_EQ(&w, &assigned);
    EXPECT_TRUE(sameBits(v, w));
    w.set(3, 4);
    EXPECT_TRUE(sameBits(Vector2(3, 4), w));
    v.copy(w);
    EXPECT_TRUE(sameBits(Vector2(3, 4), v));
}

TEST(Vector2Test, ArithmeticOperatorAndNamedFormsAgree)
{
    const Vector2 a(6, -8);
    const Vector2 b(2, 4);
    // The two member pointer types differ in parameter, and that is what selects the vector or the
    // scalar overload when &Vector2::add is stored in the table.
    struct Case {
        Vector2 byValue;
        void (Vector2::*named)(const Vector2&);
        void (Vector2::*namedScalar)(double);
        Vector2 byScalar;
        Vector2 expected;
        Vector2 expectedScalar;
    };
    const std::vector<Case> cases = {
        {a + b, &Vector2::add, &Vector2::add, a + 2.0, {8, -4}, {8, -6}},
        {a - b, &Vector2::sub, &Vector2::sub, a - 2.0, {4, -12}, {4, -10}},
        {a * b, &Vector2::multiply, &Vector2::multiply, a * 2.0, {12, -32}, {12, -16}},
        {a / b, &Vector2::divide, &Vector2::divide, a / 2.0, {3, -2}, {3, -4}},
    };
    for (const Case& c : cases) {
        EXPECT_TRUE(sameBits(c.expected, c.byValue));
        EXPECT_TRUE(sameBits(c.expectedScalar, c.byScalar));
        // The named forms change their receiver, so v is reset from a before each call.
        Vector2 v = a;
        (v.*c.named)(b);
        EXPECT_TRUE(sameBits(c.expected, v));
        v = a;
        (v.*c.namedScalar)(2.0);
        EXPECT_TRUE(sameBits(c.expectedScalar, v));
    }
    Vector2 v = a;
    // Step by step: (8, -4), then (7, -5), then (14, -20), then (7, -10).
    v += b;
    v -= 1.0;
    v *= b;
    v /= 2.0;
    EXPECT_TRUE(sameBits(Vector2(7, -10), v));
    // None of the operators above may have altered a.
    EXPECT_TRUE(sameBits(Vector2(6, -8), a));

    // A vector used as its own operand.
    v = Vector2(3, 5);
    // y must be added from the original operand even though x of the same object has already
    // changed.
    v += v;
    EXPECT_TRUE(sameBits(Vector2(6, 10), v));
}

TEST(Vector2Test, ModNegateLerpAndComponentProduct)
{
    // The remainder takes the sign of the dividend: -7 % 3 is -1, not 2.
    EXPECT_TRUE(sameBits(Vector2(-1, 1), Vector2(-7, 7) % Vector2(3, 3)));
    EXPECT_TRUE(sameBits(Vector2(0.5, 2), Vector2(5.5, 7).mod(Vector2(1, 5))));
    EXPECT_TRUE(sameBits(Vector2(6, -8), Vector2(2, 4).componentProduct(Vector2(3, -2))));
    // Negating 0 gives -0, which subtracting from 0 would not.
    EXPECT_TRUE(sameBits(Vector2(-2, -0.0), Vector2(2, 0).negated()));
    // The factor is not clamped, so 1.5 runs past the end: 0 + 2 * 1.5 = 3 and 10 + 2 * 1.5 = 13.
    EXPECT_TRUE(sameBits(Vector2(3, 13), Vector2::lerp(Vector2(0, 10), Vector2(2, 12), 1.5)));
}

TEST(Vector2Test, EqualityAndNearness)
{
    EXPECT_TRUE(Vector2(0.5, 0).equals(Vector2(0, 0), 0.5));  // difference exactly epsilon
    EXPECT_FALSE(Vector2(0, 0.5).equals(Vector2(0, 0), 0.25));
    // The operator accepts a difference of exactly 1e-12, whereas nearZero below is strict and
    // refuses that same value.
    EXPECT_TRUE(Vector2(1e-12, 0) == Vector2(0, 0));
    EXPECT_FALSE(Vector2(0, 2e-12) == Vector2(0, 0));
    EXPECT_TRUE(Vector2(0, 2e-12) != Vector2(0, 0));
    // A NaN difference is within no tolerance, so the vectors are unequal even with matching NaN
    // fields.
    EXPECT_FALSE(Vector2(kNaN, 0) == Vector2(kNaN, 0));

    EXPECT_TRUE(Vector2(-0.0, 0).isZero());
    EXPECT_FALSE(Vector2(kNaN, 0).isZero());
    // isZero has no tolerance: a tiny non-zero value fails, while -0 passes because it compares
    // equal to 0.
    EXPECT_FALSE(Vector2(1e-300, 0).isZero());

    EXPECT_TRUE(Vector2::nearZero(9e-13));
    EXPECT_FALSE(Vector2::nearZero(1e-12));
    EXPECT_FALSE(Vector2::nearZero(-1e-12));
    EXPECT_TRUE(Vector2(9e-13, -9e-13).isNearlyZero());
    // One component at the limit is enough to make the vector count as not nearly zero.
    EXPECT_TRUE(Vector2(0, 1e-12).isNotNearlyZero());

    // The default limit is 0.25, exclusive, and applies per axis. (0.2499, -0.2499) passes
    // although its length is about 0.35.
    EXPECT_FALSE(Vector2(0, 0).isClose(Vector2(0.25, 0)));
    EXPECT_TRUE(Vector2(0, 0).isClose(Vector2(0.2499, -0.2499)));
    EXPECT_FALSE(Vector2(1, 1).isClose(Vector2(1, 0.7)));

    // (3, 4) lies at distance 5, and the limit is strict, so exactly 5 is already outside.
    EXPECT_FALSE(Vector2(0, 0).isWithinDistance(Vector2(3, 4), 5));
    EXPECT_TRUE(Vector2(0, 0).isWithinDistance(Vector2(3, 4), 5.000001));
    EXPECT_FALSE(Vector2::isWithinDistance(1, 1, 4, 5, 5));
    EXPECT_TRUE(Vector2::isWithinDistance(1, 1, 4, 5, 5.000001));
}

TEST(Vector2Test, ProductsLengthsAndDistances)
{
    const Vector2 a(3, 4);
    const Vector2 b(-2, 5);
    EXPECT_EQ(14.0, a.dot(b));
    // 3 * 5 - 4 * (-2) = 23. Swapping the operands flips the sign, as checked below.
    EXPECT_EQ(23.0, a.cross(b));
    EXPECT_EQ(23.0, Vector2::cross(3, 4, -2, 5));
    EXPECT_EQ(-23.0, b.cross(a));
    EXPECT_EQ(25.0, a.lengthSquared());
    EXPECT_EQ(5.0, a.length());
    // The difference is (5, -1), so the squared distance is 25 + 1 = 26.
    EXPECT_EQ(std::sqrt(26.0), a.distanceTo(b));
    EXPECT_EQ(26.0, a.distanceToSquared(b));
    EXPECT_EQ(2.0, Vector2(2, 4).slope());
    // A vertical vector divides by zero, which in floating point gives infinity and no error.
    EXPECT_EQ(kInf, Vector2(0, 1).slope());
}

TEST(Vector2Test, SetLengthAndNormalize)
{
    struct Case {
        Vector2 in;
        double length;
        Vector2 expected;
    };
    // A zero vector is treated as pointing along +x, so length 5 gives (5, 0). A negative length
    // reverses the direction: (3, 4) with -5 becomes (-3, -4). Otherwise the components are
    // multiplied by length / current length, for example 10 / 5 = 2.
    const std::vector<Case> cases = {
        {{0, 0}, 1, {1, 0}},
        {{0, -0.0}, 1, {1, -0.0}},  // y keeps its sign
        {{3, 4}, 1, {0.6000000000000001, 0.8}},  // the factor 0.2 is multiplied in
        {{0, 0}, 5, {5, 0}},
        {{3, 4}, 10, {6, 8}},
        {{3, 4}, -5, {-3, -4}},
    };
    for (const Case& c : cases) {
        Vector2 v = c.in;
        v.setLength(c.length);
        EXPECT_TRUE(sameBits(c.expected, v)) << "setLength " << c.length;
        // normalize must agree with setLength(1), including its handling of zero vectors.
        if (c.length == 1) {
            v = c.in;
            v.normalize();
            EXPECT_TRUE(sameBits(c.expected, v));
        }
    }
}

TEST(Vector2Test, NormalizeComponentsGuardsTinyLengths)
{
    double x = 3;
    double y = 4;
    // The arguments are scaled in place and the length before scaling is returned.
    EXPECT_EQ(5.0, Vector2::normalizeComponents(x, y));
    EXPECT_TRUE(sameBits(0.6000000000000001, x));
    EXPECT_TRUE(sameBits(0.8, y));

    x = 1e-13;
    y = 0;
    // A length this small is still returned, but the components stay as they are. Dividing would
    // blow rounding noise up to a unit vector. This differs from normalize, which gives (1, 0) for
    // a zero vector.
    EXPECT_EQ(1e-13, Vector2::normalizeComponents(x, y));
    EXPECT_TRUE(sameBits(1e-13, x));
    EXPECT_TRUE(sameBits(0.0, y));
}

TEST(Vector2Test, ClampMaxMinSetZero)
{
    Vector2 v(-3, 9);
    // x is raised to the lower bound and y is lowered to the upper one.
    v.clamp(Vector2(0, 0), Vector2(5, 5));
    EXPECT_TRUE(sameBits(Vector2(0, 5), v));
    v = Vector2(kNaN, 1);
    // The argument wins unless the receiver is greater, and comparisons with NaN are false. So a
    // NaN in the receiver is replaced by 1, but a NaN in the argument is taken over.
    v.max(Vector2(1, kNaN));
    EXPECT_TRUE(sameBits(Vector2(1, kNaN), v));
    v = Vector2(kNaN, 1);
    // Here the receiver stays unless the argument is smaller, so its own NaN survives and one in
    // the argument is ignored. Swapping the operands of either comparison would change these
    // results.
    v.min(Vector2(1, kNaN));
    EXPECT_TRUE(sameBits(Vector2(kNaN, 1), v));
    v = Vector2(2, -7);
    v.max(Vector2(3, -8));
    EXPECT_TRUE(sameBits(Vector2(3, -7), v));
    v.setZero();
    EXPECT_TRUE(sameBits(Vector2(0, 0), v));
}

TEST(Vector2Test, FromArray)
{
    const double values[] = {1, 2, 3, 4};
    Vector2 v(9, 9);
    // The offset counts single values, not pairs: index 1 yields (2, 3).
    v.fromArray(values, 1);
    EXPECT_TRUE(sameBits(Vector2(2, 3), v));
    // A null array is accepted and leaves the vector unchanged.
    v.fromArray(nullptr, 0);
    EXPECT_TRUE(sameBits(Vector2(2, 3), v));
}

TEST(Vector2Test, PerpendicularsAndProjection)
{
    const Vector2 v(2, 3);
    // perpendicular and perpendicularLeft both turn counter-clockwise with y up: (x, y) becomes
    // (-y, x). rotate90 does the same in place.
    EXPECT_TRUE(sameBits(Vector2(-3, 2), v.perpendicular()));
    EXPECT_TRUE(sameBits(Vector2(-3, 2), v.perpendicularLeft()));
    EXPECT_TRUE(sameBits(Vector2(3, -2), v.perpendicularRight()));
    Vector2 r = v;
    r.rotate90();
    EXPECT_TRUE(sameBits(Vector2(-3, 2), r));

    // A zero target has no direction, and dividing by its squared length would give NaN, so the
    // result is set to zero.
    EXPECT_TRUE(sameBits(Vector2(0, 0), v.projectedOnto(Vector2(0, 0))));
    EXPECT_TRUE(sameBits(Vector2(2, 0), v.projectedOnto(Vector2(1, 0))));
    // The factor is -8 / 16 = -0.5, so x is 2 again and y is 0 * -0.5 = -0. The direction of the
    // target does not matter beyond that sign.
    EXPECT_TRUE(sameBits(Vector2(2, -0.0), v.projectedOnto(Vector2(-4, 0))));
    EXPECT_TRUE(sameBits(Vector2(2.5, 2.5), v.projectedOnto(Vector2(1, 1))));
    EXPECT_TRUE(sameBits(v, v.projectedOnto(v)));
}

TEST(Vector2Test, Angles)
{
    struct Case {
        Vector2 v;
        double degrees;
    };
    // The sign of a zero y decides between 180 and -180 for a vector along -x. A vector of two
    // zeros gives 0 whatever their signs, where atan2 would return -180 for (-0, -0).
    const std::vector<Case> cases = {
        {{0, 0}, 0}, {{-0.0, -0.0}, 0}, {{1, 0}, 0}, {{-1, 0}, 180},
        {{-1, -0.0}, -180}, {{0, -1}, -90}, {{1, 1}, 45}, {{0, 2}, 90},
    };
    for (const Case& c : cases) {
        EXPECT_TRUE(sameBits(c.degrees, c.v.angle())) << "(" << c.v.x << ", " << c.v.y << ")";
    }
    // The angle is signed and runs from the receiver to the argument, positive counter-clockwise.
    EXPECT_EQ(90.0, Vector2(1, 0).angleTo(Vector2(0, 1)));
    EXPECT_EQ(-90.0, Vector2(0, 1).angleTo(Vector2(1, 0)));
    EXPECT_EQ(180.0, Vector2(1, 0).angleTo(Vector2(-3, 0)));
    EXPECT_EQ(0.0, Vector2(0, 0).angleTo(Vector2(0, 0)));
}

TEST(Vector2Test, SetAngleKeepsLength)
{
    Vector2 v(3, 4);
    v.setAngle(90);
    // The length 5 is kept. x is 5 * cos(90 degrees), and the short degree factor leaves that
    // cosine at 2.6e-14 rather than 0.
    EXPECT_TRUE(sameBits(Vector2(1.3242270163018048e-13, 5.0), v));
    v = Vector2(0, 0);
    // A zero vector has length 0 to keep, so it stays zero whatever the angle.
    v.setAngle(30);
    EXPECT_TRUE(sameBits(Vector2(0, 0), v));
}

TEST(Vector2Test, RotateUsesTheShortDegreeFactor)
{
    Vector2 v(1, 0);
    v.rotate(90);
    EXPECT_TRUE(sameBits(Vector2(2.6484540326036093e-14, 1.0), v));
    v = Vector2(1, 0);
    v.rotate(180);
    EXPECT_TRUE(sameBits(Vector2(-1.0, 5.2969080652072186e-14), v));

    // A zero angle takes no trigonometry: infinities and -0 survive untouched.
    v = Vector2(kInf, -0.0);
    // With trigonometry y would become infinity * sin(0), which is NaN.
    v.rotate(0);
    EXPECT_TRUE(sameBits(Vector2(kInf, -0.0), v));
    v.rotate(-0.0);
    EXPECT_TRUE(sameBits(Vector2(kInf, -0.0), v));

    v = Vector2(1, 2);
    // NaN does not equal zero, so it misses the zero-angle shortcut and spreads to both
    // components.
    v.rotate(kNaN);
    EXPECT_TRUE(std::isnan(v.x) && std::isnan(v.y));

    // Against the rotation formula for a general angle.
    v = Vector2(2, -1);
    v.rotate(37);
    // Uses the same conversion as the code under test, so the degree factor cannot cause a
    // difference.
    const double r = MathUtil::degToRad(37);
    // For (2, -1), x is 2 * cos - (-1) * sin, which gives the plus sign here.
    EXPECT_NEAR(2 * std::cos(r) + std::sin(r), v.x, 1e-15);
    EXPECT_NEAR(2 * std::sin(r) - std::cos(r), v.y, 1e-15);
}

TEST(Vector2Test, RotateAroundPivot)
{
    Vector2 v(2, 1);
    const Vector2 pivot(1, 1);
    // The offset from the pivot is (1, 0). A quarter turn makes it (0, 1), and adding the pivot
    // gives (1, 2). This form returns a copy, so v is checked to be unchanged.
    const Vector2 rotated = v.rotatedAround(90, pivot);
    EXPECT_TRUE(sameBits(Vector2(2, 1), v));
    EXPECT_NEAR(1.0, rotated.x, 1e-12);
    EXPECT_NEAR(2.0, rotated.y, 1e-12);
    v.rotateAround(90, pivot);
    EXPECT_TRUE(sameBits(rotated, v));

    v = Vector2(kInf, 3);
    v.rotateAround(0, pivot);
    EXPECT_TRUE(sameBits(Vector2(kInf, 3), v));
    EXPECT_TRUE(sameBits(Vector2(kInf, 3), v.rotatedAround(0, pivot)));

    // Rotating a point about itself leaves it where it is.
    v = Vector2(4, -3);
    // The pivot refers to the vector being changed. Its coordinates must be read before the
    // receiver is written, or the rotated offset would be added to the wrong point.
    v.rotateAround(73, v);
    EXPECT_TRUE(sameBits(Vector2(4, -3), v));
}

TEST(Vector2Test, IntersectSegments)
{
    struct Case {
        Vector2 p1, p2, p3, p4;
        SegmentIntersection result;
        Vector2 out;
        // False for parallel and coincident lines, where t and u must stay unwritten.
        bool writesParameters;
        double t;
        double u;
    };
    // t runs along p1 to p2 and u along p3 to p4, with 0 and 1 counted as inside. When a parameter
    // lies outside, out still receives the crossing of the extended lines, as with t = 2 at (2,
    // 0). Parallel lines give (0, 0). Coincident ones give the midpoint of the first segment, even
    // if the segments do not overlap: 0 to 1 against 5 to 6 yields 0.5.
    const std::vector<Case> cases = {
        {{0, 0}, {2, 0}, {1, -1}, {1, 1}, SegmentIntersection::Intersecting, {1, 0}, true, 0.5, 0.5},
        {{0, 0}, {1, 0}, {1, -1}, {1, 1}, SegmentIntersection::Intersecting, {1, 0}, true, 1, 0.5},
        {{0, 0}, {2, 0}, {1, 0}, {1, 1}, SegmentIntersection::Intersecting, {1, 0}, true, 0.5, 0},
        {{0, 0}, {1, 0}, {2, -1}, {2, 1}, SegmentIntersection::OutsideFirst, {2, 0}, true, 2, 0.5},
        {{0, 0}, {2, 0}, {1, 1}, {1, 2}, SegmentIntersection::OutsideSecond, {1, 0}, true, 0.5, -1},
        {{0, 0}, {1, 0}, {2, 1}, {2, 2}, SegmentIntersection::OutsideBoth, {2, 0}, true, 2, -1},
        {{0, 0}, {1, 0}, {0, 1}, {1, 1}, SegmentIntersection::Parallel, {0, 0}, false, 0, 0},
        {{0, 0}, {1, 0}, {5, 0}, {6, 0}, SegmentIntersection::Coincident, {0.5, 0}, false, 0, 0},
        {{0, 0}, {4, 4}, {1, 1}, {2, 2}, SegmentIntersection::Coincident, {2, 2}, false, 0, 0},
    };
    for (const Case& c : cases) {
        // These start values are not expected results, so a value that was not written can be
        // recognised.
        Vector2 out(-99, -99);
        double t = -77;
        double u = -77;
        EXPECT_EQ(c.result, Vector2::intersectSegments(c.p1, c.p2, c.p3, c.p4, out, &t, &u))
            << "p1 (" << c.p1.x << ", " << c.p1.y << ") p3 (" << c.p3.x << ", " << c.p3.y << ")";
        EXPECT_TRUE(sameBits(c.out, out));
        EXPECT_EQ(c.writesParameters ? c.t : -77, t);
        EXPECT_EQ(c.writesParameters ? c.u : -77, u);
        // The parameter pointers are optional.
        Vector2 again;
        EXPECT_EQ(c.result, Vector2::intersectSegments(c.p1, c.p2, c.p3, c.p4, again));
        EXPECT_TRUE(sameBits(c.out, again));
    }

    // out may be one of the input points.
    Vector2 p1(0, 0);
    // The diagonals cross at (1, 1). p1 is both input and output, so it must not be written while
    // it is still needed.
    EXPECT_EQ(SegmentIntersection::Intersecting,
              Vector2::intersectSegments(p1, Vector2(2, 2), Vector2(0, 2), Vector2(2, 0), p1));
    EXPECT_TRUE(sameBits(Vector2(1, 1), p1));
}

TEST(Vector2Test, Quadrant)
{
    struct Case {
        Vector2 v;
        int quadrant;
    };
    // Zero and -0 belong to the non-negative side, so (-1, 0) is in quadrant 2 and (0, -1) in
    // quadrant 4. NaN fails the comparison with zero and lands on the negative side: (NaN, 1) is
    // quadrant 2.
    const std::vector<Case> cases = {
        {{0, 0}, 1}, {{2, 3}, 1}, {{-1, 0}, 2}, {{-1, -1}, 3}, {{0, -1}, 4},
        {{-0.0, -0.0}, 1}, {{kNaN, 1}, 2}, {{1, kNaN}, 4}, {{kNaN, kNaN}, 3},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.quadrant, c.v.quadrant()) << "(" << c.v.x << ", " << c.v.y << ")";
    }
}

TEST(Vector2Test, SignTests)
{
    Vector2 v(-3, 2);
    // Zero in the argument counts as negative, so -3 stays here, and further down 3 matched
    // against 0 becomes -3.
    v.matchSigns(Vector2(0, 5));
    EXPECT_TRUE(sameBits(Vector2(-3, 2), v));
    v = Vector2(3, 2);
    v.matchSigns(Vector2(-1, -1));
    EXPECT_TRUE(sameBits(Vector2(-3, -2), v));
    v = Vector2(3, -2);
    v.matchSigns(Vector2(0, -1));
    EXPECT_TRUE(sameBits(Vector2(-3, -2), v));

    struct Case {
        Vector2 a;
        Vector2 b;
        bool differ;
    };
    // A change in one component is not enough while the other agrees in sign: (1, 1) against (-1,
    // 1) is false, but against (-1, -1) it is true. Zeros follow their own pattern: (1, 0) against
    // (0, 1) counts as different, two zero vectors do not. Keep these rows when changing the
    // comparison.
    const std::vector<Case> cases = {
        {{1, 1}, {-1, 1}, false}, {{1, 1}, {-1, -1}, true}, {{1, 0}, {-1, 0}, true},
        {{1, 0}, {0, 1}, true},   {{0, 0}, {0, 0}, false},  {{0, 1}, {0, -1}, true},
        {{2, 1}, {3, -1}, false}, {{kNaN, 1}, {0, 1}, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.differ, c.a.signsDiffer(c.b))
            << "(" << c.a.x << ", " << c.a.y << ") vs (" << c.b.x << ", " << c.b.y << ")";
    }
}

TEST(Vector2Test, PointsTowardAndOrient)
{
    const Vector2 a(1, 0);
    const Vector2 b(0, 0);
    // The reference direction runs from b to a, here (1, 0). A vector counts as pointing toward it
    // when the dot product is positive; (0, 1) gives 0 and does not.
    EXPECT_TRUE(Vector2(1, 0).pointsToward(a, b));
    EXPECT_FALSE(Vector2(-1, 5).pointsToward(a, b));
    EXPECT_FALSE(Vector2(0, 1).pointsToward(a, b));

    struct Case {
        Vector2 v;
        bool away;
        bool negated;
    };
    // orient flips the vector when its current sense is not the wanted one and returns whether it
    // did. (1, 2) points toward a, so asking for away negates it, while (-1, 2) already satisfies
    // that and stays.
    const std::vector<Case> cases = {
        {{1, 2}, true, true},   {{-1, 2}, true, false},
        {{1, 2}, false, false}, {{-1, 2}, false, true},
        {{0, 1}, true, false},  {{0, 1}, false, true},  // perpendicular: flipped, still not toward
    };
    for (const Case& c : cases) {
        Vector2 v = c.v;
        EXPECT_EQ(c.negated, v.orient(a, b, c.away));
        EXPECT_TRUE(sameBits(c.negated ? c.v.negated() : c.v, v));
    }
    Vector2 v(3, 1);
    // Without the third argument the vector is turned away.
    EXPECT_TRUE(v.orient(a, b));
    EXPECT_TRUE(sameBits(Vector2(-3, -1), v));
}

TEST(Vector2Test, OrientationAndSides)
{
    const Vector2 a(0, 0);
    const Vector2 b(1, 0);
    // The value is the cross product of b - a and c - a, positive when the third point lies to the
    // left of a to b. It is not normalised: (5, -2) gives 1 * -2 = -2.
    EXPECT_EQ(1.0, Vector2::orientation(a, b, Vector2(0, 1)));
    EXPECT_EQ(-2.0, Vector2::orientation(a, b, Vector2(5, -2)));
    EXPECT_TRUE(Vector2::onOppositeSides(a, b, Vector2(0, 1), Vector2(0, -1)));
    EXPECT_FALSE(Vector2::onOppositeSides(a, b, Vector2(0, 1), Vector2(4, 3)));
    // A point on the line counts with the negative side.
    EXPECT_TRUE(Vector2::onOppositeSides(a, b, Vector2(0, 1), Vector2(2, 0)));
    // The point on the line shares the negative side with (0, -1), so the two are not opposite.
    EXPECT_FALSE(Vector2::onOppositeSides(a, b, Vector2(0, -1), Vector2(2, 0)));
}

TEST(Vector2Test, ParallelAndMirrorPerpendicular)
{
    struct Case {
        Vector2 a;
        Vector2 b;
        bool parallel;
        bool perpendicularToMirror;
    };
    // Opposite directions still count as parallel. The tolerance is relative to the size of the
    // products: for (1e8, 2e8), an offset of 1e-13 gives a cross product of 1e-5, tiny beside 2e8,
    // while 1e-10 gives 0.01 and fails. The last column agrees with comparing a.x * b.x and a.y *
    // b.y: (1, 1) with itself gives 1 and 1, but (1, 2) with (-2, -4) gives -2 and -8.
    const std::vector<Case> cases = {
        {{0, 0}, {3, 7}, true, true},
        {{1, 2}, {-2, -4}, true, false},
        {{1e8, 2e8}, {1, 2.0000000001}, false, false},  // relative: 1e-10 is far off
        {{1e8, 2e8}, {1, 2 + 1e-13}, true, false},
        {{1, 0}, {0, 1}, false, true},
        {{1, 1}, {1, 1}, true, true},
        {{1, 1}, {-1, 1}, false, false},
        {{kNaN, 0}, {1, 0}, false, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.parallel, c.a.isParallel(c.b))
            << "(" << c.a.x << ", " << c.a.y << ") vs (" << c.b.x << ", " << c.b.y << ")";
        EXPECT_EQ(c.perpendicularToMirror, c.a.isPerpendicularToMirror(c.b))
            << "(" << c.a.x << ", " << c.a.y << ") vs (" << c.b.x << ", " << c.b.y << ")";
    }
}

TEST(Vector2Test, PixelAndCenteredCoordinates)
{
    const Vector2 size(1920, 1080);
    // Pixels count from the top left with y down, centred coordinates from the middle with y up: x
    // is 0 - 960 and y is 540 - 0.
    EXPECT_TRUE(sameBits(Vector2(-960, 540), Vector2::pixelToCentered(Vector2(0, 0), size)));
    EXPECT_TRUE(sameBits(Vector2(0, 0), Vector2::centeredToPixel(Vector2(-960, 540), size)));
    EXPECT_TRUE(sameBits(Vector2(0, 0), Vector2::pixelToCentered(Vector2(960, 540), size)));
    // Quarters and halves are exact in binary, so the round trip can be compared bit for bit.
    const Vector2 p(123.25, 777.5);
    EXPECT_TRUE(sameBits(p, Vector2::centeredToPixel(Vector2::pixelToCentered(p, size), size)));
}

} // namespace
