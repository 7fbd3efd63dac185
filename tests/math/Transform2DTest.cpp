/*
 * Checks Transform2D, an affine map with x' = a*x + c*y + tx and y' = b*x + d*y + ty, from its
 * memory layout to its inverse. A local product function written straight from the matrix
 * definition is the reference that multiply, concat and the appending steps must match bit for
 * bit. Points are then mapped through the results to confirm the order in which combined steps
 * take effect. Exact comparison and the fuzzy equality operator are kept apart, because the
 * operator accepts small differences in a field.
 */
#include "math/Transform2D.h"

#include <cmath>
#include <cstddef>
#include <type_traits>
#include <vector>

#include <gtest/gtest.h>

#include "MathTestSupport.h"
#include "math/MathUtil.h"
#include "math/Vector2.h"

namespace {

using ::sameBits;

// Trivial copying permits byte-wise copies, and standard layout is what makes the offsetof checks
// below well defined.
static_assert(std::is_trivially_copyable_v<Transform2D> && std::is_standard_layout_v<Transform2D>);
// Storage is row by row: a, c, tx, b, d, ty.
static_assert(offsetof(Transform2D, c) == 1 * sizeof(double));
static_assert(offsetof(Transform2D, tx) == 2 * sizeof(double));
static_assert(offsetof(Transform2D, b) == 3 * sizeof(double));
// ty is the sixth double. Reordering the fields would break any reader that takes the struct as
// two rows of three.
static_assert(offsetof(Transform2D, ty) == 5 * sizeof(double));

::testing::AssertionResult sameBits(const Transform2D& e, const Transform2D& t)
{
    // These calls reach the overload for double through the using declaration above. Without it,
    // this function would hide the global one and the calls would not compile.
    if (sameBits(e.a, t.a) && sameBits(e.c, t.c) && sameBits(e.tx, t.tx) && sameBits(e.b, t.b)
        && sameBits(e.d, t.d) && sameBits(e.ty, t.ty)) {
        return ::testing::AssertionSuccess();
    }
    // Seventeen significant digits are enough to tell any two different doubles apart. The bar
    // separates the two rows.
    return ::testing::AssertionFailure()
        << std::setprecision(17) << "expected (" << e.a << ", " << e.c << ", " << e.tx << " | " << e.b
        << ", " << e.d << ", " << e.ty << "), got (" << t.a << ", " << t.c << ", " << t.tx << " | " << t.b
        << ", " << t.d << ", " << t.ty << ")";
}

::testing::AssertionResult near(const Vector2& expected, const Vector2& actual, double tolerance)
{
    // Written as "within tolerance" so that a NaN coordinate fails. A tolerance of 0 demands equal
    // values but does not tell 0 from -0.
    if (std::abs(expected.x - actual.x) <= tolerance && std::abs(expected.y - actual.y) <= tolerance) {
        return ::testing::AssertionSuccess();
    }
    return ::testing::AssertionFailure() << std::setprecision(17) << "expected (" << expected.x << ", "
                                         << expected.y << "), got (" << actual.x << ", " << actual.y << ")";
}

// Reference product M * N from the matrix definition.
Transform2D product(const Transform2D& m, const Transform2D& n)
{
    // The constructor takes a, b, c, d, tx, ty, not storage order. The translation of n goes
    // through the linear part of m before that of m is added, and this order of additions must be
    // kept for bitwise comparison.
    return Transform2D(m.a * n.a + m.c * n.b, m.b * n.a + m.d * n.b, m.a * n.c + m.c * n.d,
                       m.b * n.c + m.d * n.d, m.a * n.tx + m.c * n.ty + m.tx,
                       m.b * n.tx + m.d * n.ty + m.ty);
}

// No field is zero, so a dropped or swapped term changes a product. The determinant is 1.5 * 2 +
// 0.75 * 0.25 = 3.1875, far from singular.
const Transform2D kGeneral(1.5, -0.25, 0.75, 2.0, 10.0, -4.0);

TEST(Transform2DTest, ConstructionAndSet)
{
    // The flag chooses between the identity and all zeros. Later tests start from zeros, so a
    // builder that skips a field is noticed.
    const Transform2D identity(true);
    EXPECT_TRUE(sameBits(Transform2D(1, 0, 0, 1, 0, 0), identity));
    const Transform2D zero(false);
    EXPECT_TRUE(sameBits(Transform2D(0, 0, 0, 0, 0, 0), zero));

    const Transform2D t(1, 2, 3, 4, 5, 6);
    EXPECT_EQ(1, t.a);
    EXPECT_EQ(3, t.c);
    EXPECT_EQ(5, t.tx);
    EXPECT_EQ(2, t.b);
    EXPECT_EQ(4, t.d);
    EXPECT_EQ(6, t.ty);
    // The point (1, 1) sums each row: 1 + 3 + 5 = 9 and 2 + 4 + 6 = 12.
    EXPECT_TRUE(sameBits(Vector2(9, 12).x, t.mapPoint(Vector2(1, 1)).x));
    EXPECT_TRUE(sameBits(Vector2(9, 12).y, t.mapPoint(Vector2(1, 1)).y));

    Transform2D s(false);
    s.set(1, 2, 3, 4, 5, 6);
    EXPECT_TRUE(sameBits(t, s));
    Transform2D& assigned = (s = identity);
    EXPECT_EQ(&s, &assigned);
    EXPECT_TRUE(sameBits(identity, s));
}

TEST(Transform2DTest, FromLayerAnchorLandsOnPosition)
{
    Transform2D t(false);
    t.fromLayer(Vector2(10, 20), Vector2(100, 50), Vector2(1, 1), 0);
    EXPECT_TRUE(near(Vector2(100, 50), t.mapPoint(Vector2(10, 20)), 0));
    Transform2D translation(false);
    // With no rotation and unit scale, what remains is position minus anchor: 100 - 10 = 90 and 50
    // - 20 = 30.
    translation.setTranslation(90, 30);
    EXPECT_TRUE(t == translation);

    t.fromLayer(Vector2(10, 20), Vector2(100, 50), Vector2(2, 3), 0);
    EXPECT_EQ(2, t.a);
    EXPECT_EQ(0, t.b);
    EXPECT_EQ(0, t.c);
    EXPECT_EQ(3, t.d);
    EXPECT_EQ(100 - 2 * 10, t.tx);
    EXPECT_EQ(50 - 3 * 20, t.ty);

    // Counter-clockwise in a y-up frame; the short degree factor leaves cos(90) non-zero.
    t.fromLayer(Vector2(0, 0), Vector2(0, 0), Vector2(1, 1), 90);
    const Vector2 p = t.mapPoint(Vector2(1, 0));
    EXPECT_TRUE(sameBits(2.6484540326036093e-14, p.x));
    EXPECT_TRUE(sameBits(1.0, p.y));
}

TEST(Transform2DTest, FromLayerMatchesTheComposedSteps)
{
    const Vector2 anchor(3, -2);
    const Vector2 position(7, 5);
    const Vector2 scale(1.5, 0.5);
    const double rotation = 30;
    Transform2D t(false);
    t.fromLayer(anchor, position, scale, rotation);

    // Each step multiplies on the right, so a point meets them in reverse: the anchor is
    // subtracted, then scale, rotation and finally the position apply.
    Transform2D steps(false);
    steps.setTranslation(position.x, position.y);
    steps.rotate(rotation);
    steps.scale(scale.x, scale.y);
    steps.translate(-anchor.x, -anchor.y);
    // The chain of products may round differently from the direct formula, so the fuzzy operator
    // is used. The bitwise check follows.
    EXPECT_TRUE(t == steps);

    // The exact field formulas, translation term added last.
    const double r = MathUtil::degToRad(rotation);
    const double cs = std::cos(r);
    const double sn = std::sin(r);
    // Scale multiplies the columns, because it acts before the rotation: scale.x goes into a and
    // b, scale.y into c and d.
    const double a = cs * scale.x;
    const double b = sn * scale.x;
    const double c = -(sn * scale.y);
    const double d = cs * scale.y;
    EXPECT_TRUE(sameBits(Transform2D(a, b, c, d, ((-anchor.x) * a + (-anchor.y) * c) + position.x,
                                     ((-anchor.x) * b + (-anchor.y) * d) + position.y),
                         t));
    // The anchor terms cancel apart from rounding, hence a small tolerance instead of 0.
    EXPECT_TRUE(near(position, t.mapPoint(anchor), 1e-12));
}

TEST(Transform2DTest, MultiplyAppliesOtherFirstConcatAppliesReceiverFirst)
{
    Transform2D m(false);
    Transform2D n(false);
    n.setScale(2, 2);
    m.setTranslation(5, 0);
    // The argument acts first: (1, 0) is doubled to (2, 0) and then moved to (7, 0).
    m.multiply(n);
    EXPECT_TRUE(near(Vector2(7, 0), m.mapPoint(Vector2(1, 0)), 0));

    m.setTranslation(5, 0);
    // Here the receiver acts first: (1, 0) moves to (6, 0) and is then doubled to (12, 0).
    m.concat(n);
    EXPECT_TRUE(near(Vector2(12, 0), m.mapPoint(Vector2(1, 0)), 0));

    const Transform2D other(0.5, 3, -1, 0.25, -7, 2);
    m = kGeneral;
    m.multiply(other);
    EXPECT_TRUE(sameBits(product(kGeneral, other), m));
    m = kGeneral;
    m.concat(other);
    EXPECT_TRUE(sameBits(product(other, kGeneral), m));
}

TEST(Transform2DTest, MultiplyAndConcatWithThemselves)
{
    Transform2D m = kGeneral;
    // The argument is the receiver, so its fields must be read before any of them is overwritten.
    m.multiply(m);
    EXPECT_TRUE(sameBits(product(kGeneral, kGeneral), m));
    m = kGeneral;
    m.concat(m);
    EXPECT_TRUE(sameBits(product(kGeneral, kGeneral), m));
}

TEST(Transform2DTest, InverseAndDegenerateDeterminants)
{
    const Transform2D inverse = kGeneral.inverse();
    // An inverse has to cancel from both sides. Rounding leaves small residues, which the fuzzy
    // operator accepts.
    EXPECT_TRUE(product(kGeneral, inverse) == Transform2D(true));
    EXPECT_TRUE(product(inverse, kGeneral) == Transform2D(true));
    const Vector2 p(-3.5, 8.25);
    EXPECT_TRUE(near(p, inverse.mapPoint(kGeneral.mapPoint(p)), 1e-12));

    struct Case {
        double sx;
        bool invertible;
    };
    // With scale (sx, 1) the determinant is sx. A magnitude of 5e-7 is refused and 1e-6 is
    // accepted, for both signs. NaN compares false with any limit, so it is not caught as too
    // small and counts as invertible.
    const std::vector<Case> cases = {
        {5e-7, false}, {-5e-7, false}, {0, false}, {1e-6, true}, {-1e-6, true}, {kNaN, true},
    };
    const Transform2D sentinel(9, 8, 7, 6, 5, 4);
    for (const Case& c : cases) {
        Transform2D t(false);
        t.setScale(c.sx, 1);
        // A refused inversion must leave the output as it was, while inverse() has no way to
        // report failure and returns the identity.
        Transform2D out = sentinel;
        EXPECT_EQ(c.invertible, t.invert(out)) << "det " << c.sx;
        if (!c.invertible) {
            EXPECT_TRUE(sameBits(sentinel, out));
            EXPECT_TRUE(sameBits(Transform2D(true), t.inverse()));
        } else if (std::isnan(c.sx)) {
            // NaN spreads into the result, so a caller that relies on the return value alone will
            // not notice it.
            EXPECT_TRUE(std::isnan(out.a) && std::isnan(out.d) && std::isnan(t.inverse().a));
        } else {
            // The inverse takes a from d / det, which is 1 / sx here.
            EXPECT_TRUE(sameBits(1.0 / c.sx, out.a));
            EXPECT_TRUE(sameBits(out, t.inverse()));
        }
    }
}

TEST(Transform2DTest, InvertIntoItself)
{
    Transform2D m = kGeneral;
    // The output may be the source. Since a is computed from d and d from a, the old values are
    // needed until the end.
    EXPECT_TRUE(m.invert(m));
    EXPECT_TRUE(sameBits(kGeneral.inverse(), m));
    EXPECT_TRUE(product(kGeneral, m) == Transform2D(true));
}

TEST(Transform2DTest, MapPointAndApplyTo)
{
    const Vector2 p(2, -3);
    // x is 3 - 2.25 + 10 = 10.75 and y is -0.5 - 6 - 4 = -10.5. The four call forms below must
    // agree on this.
    const Vector2 expected(1.5 * 2 + 0.75 * -3 + 10.0, -0.25 * 2 + 2.0 * -3 + -4.0);
    EXPECT_TRUE(near(expected, kGeneral.mapPoint(p), 0));
    double x = 0;
    double y = 0;
    kGeneral.mapPoint(p.x, p.y, x, y);
    EXPECT_TRUE(near(expected, Vector2(x, y), 0));

    Vector2 q = p;
    // In the in-place forms the new y still depends on the old x, so x must not be replaced too
    // early.
    kGeneral.applyTo(q);
    EXPECT_TRUE(near(expected, q, 0));
    x = p.x;
    y = p.y;
    kGeneral.applyTo(x, y);
    EXPECT_TRUE(near(expected, Vector2(x, y), 0));
}

TEST(Transform2DTest, Builders)
{
    Transform2D t(true);
    // A builder replaces the whole matrix. The same object is reused from here on, so leftovers
    // from the previous builder would fail the next comparison.
    t.setRotation(90);
    EXPECT_TRUE(near(Vector2(2.6484540326036093e-14, 1.0), t.mapPoint(Vector2(1, 0)), 0));
    // Both fields come from one sine, so they are exact negatives of each other.
    EXPECT_TRUE(sameBits(-t.b, t.c));

    const double tan30 = std::tan(MathUtil::degToRad(30));
    t.setShearX(30);
    EXPECT_TRUE(sameBits(Transform2D(1, 0, tan30, 1, 0, 0), t));
    // Shearing along x moves a point by tan30 times its y and leaves y alone.
    EXPECT_TRUE(near(Vector2(2 + tan30 * 3, 3), t.mapPoint(Vector2(2, 3)), 0));
    t.setShearY(30);
    EXPECT_TRUE(sameBits(Transform2D(1, tan30, 0, 1, 0, 0), t));
    EXPECT_TRUE(near(Vector2(2, tan30 * 2 + 3), t.mapPoint(Vector2(2, 3)), 0));
    t.setScale(2, -3);
    EXPECT_TRUE(sameBits(Transform2D(2, 0, 0, -3, 0, 0), t));
    t.setTranslation(4, 5);
    EXPECT_TRUE(sameBits(Transform2D(1, 0, 0, 1, 4, 5), t));
}

TEST(Transform2DTest, MultiplyingBuildersApplyBeforeTheReceiver)
{
    // Pairs an appending step with the builder of the same matrix. Lambdas without captures
    // convert to these plain function pointers.
    struct Case {
        void (*step)(Transform2D&);
        void (*builder)(Transform2D&);
    };
    const std::vector<Case> cases = {
        {[](Transform2D& t) { t.rotate(40); }, [](Transform2D& t) { t.setRotation(40); }},
        {[](Transform2D& t) { t.scale(2, -0.5); }, [](Transform2D& t) { t.setScale(2, -0.5); }},
        {[](Transform2D& t) { t.shearX(20); }, [](Transform2D& t) { t.setShearX(20); }},
        {[](Transform2D& t) { t.shearY(-35); }, [](Transform2D& t) { t.setShearY(-35); }},
        {[](Transform2D& t) { t.translate(3, -9); }, [](Transform2D& t) { t.setTranslation(3, -9); }},
    };
    for (const Case& c : cases) {
        Transform2D t = kGeneral;
        c.step(t);
        Transform2D built(false);
        c.builder(built);
        // The step must equal receiver * built, so on a point it acts before what the receiver
        // already held.
        EXPECT_TRUE(sameBits(product(kGeneral, built), t));
    }

    Transform2D t(false);
    t.setScale(2, 2);
    // The origin is shifted to (1, 0) first and then doubled to (2, 0). The other order would give
    // (1, 0).
    t.translate(1, 0);
    EXPECT_TRUE(near(Vector2(2, 0), t.mapPoint(Vector2(0, 0)), 0));
}

TEST(Transform2DTest, AverageScaleMeasuresRowsInSinglePrecision)
{
    Transform2D t(true);
    EXPECT_TRUE(sameBits(1.0, t.averageScale()));
    t.setScale(2, 1);
    // The mean of the two row lengths: (2 + 1) / 2.
    EXPECT_TRUE(sameBits(1.5, t.averageScale()));
    t.setScale(1.23456789, 1.23456789);
    // Rounded to four decimals, 1.2346, and returned as the nearest float widened to double.
    EXPECT_TRUE(sameBits(1.2345999479293823, t.averageScale()));
    t.fromLayer(Vector2(0, 0), Vector2(0, 0), Vector2(2, 1), 30);
    // The rows are (1.732, -0.5) and (1, 0.866), with lengths 1.8028 and 1.3229, whose mean rounds
    // to 1.5628. Measuring columns would give 2 and 1, and so 1.5.
    EXPECT_TRUE(sameBits(1.5628000497817993, t.averageScale()));
    t.setScale(-3, 0);
    // A length drops the sign and a zero row counts as 0: (3 + 0) / 2.
    EXPECT_TRUE(sameBits(1.5, t.averageScale()));
    // 12345.4999 narrows to the float 12345.5 before rounding, so it rounds up.
    t.setScale(1.23454999, 1.23454999);
    EXPECT_TRUE(sameBits(1.2345999479293823, t.averageScale()));
}

TEST(Transform2DTest, EqualityIsFuzzyPerField)
{
    // Pointers to members let one loop disturb a single field at a time, so a field left out of
    // the comparison is found.
    double Transform2D::*const fields[] = {&Transform2D::a, &Transform2D::c, &Transform2D::tx,
                                           &Transform2D::b, &Transform2D::d, &Transform2D::ty};
    for (double Transform2D::*field : fields) {
        // 2^-40 is below 1e-12 and exact on both 0 and 1.
        Transform2D t(true);
        t.*field += 0x1p-40;
        EXPECT_TRUE(t == Transform2D(true));
        t = Transform2D(true);
        t.*field += 2e-12;
        EXPECT_FALSE(t == Transform2D(true));
        t = Transform2D(true);
        t.*field = kNaN;
        // NaN is not equal to itself, so a transform holding one does not even equal itself.
        EXPECT_FALSE(t == t);
    }
}

} // namespace
