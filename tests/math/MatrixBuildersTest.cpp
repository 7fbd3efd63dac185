/*
 * Tests the functions that build matrices from translations, rotations, scales, projections, view
 * directions and 2D transforms, and those that take them apart again. Builders run on a matrix
 * already filled with unrelated values, so an element they leave alone can be seen. Small helpers
 * make one factor each, and their products serve as the expected result for composition and for
 * the in-place forms. Storage runs down the columns, with the translation in e[12] to e[14].
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <numbers>
#include <string>
#include <vector>

#include "MathExpect.h"
#include "math/Matrix4.h"
#include "math/Quaternion.h"
#include "math/Transform2D.h"
#include "math/Vector2.h"
#include "math/Vector3.h"

using mathexpect::matricesNear;
using mathexpect::sameRotation;
using mathexpect::vectorsNear;

namespace {

constexpr double kPi = std::numbers::pi;

// Every element set, so a builder that forgets one is caught.
Matrix4 garbage() {
    Matrix4 m(false);
    for (int i = 0; i < 16; ++i) m.e[i] = 100.0 + i;
    return m;
}

// Takes 16 values in storage order, so each group of four in the expected lists is a column, not a
// row.
Matrix4 fromStorage(const std::vector<double>& v) {
    Matrix4 m(false);
    for (int i = 0; i < 16; ++i) m.e[i] = v[i];
    return m;
}

Matrix4 translation(const Vector3& v) {
    Matrix4 m(true);
    m.makeTranslation(v);
    return m;
}

Matrix4 rotation(const Quaternion& q) {
    Matrix4 m(true);
    m.makeRotationFromQuaternion(q);
    return m;
}

Matrix4 scaling(const Vector3& v) {
    Matrix4 m(true);
    m.makeScale(v);
    return m;
}

// The axis given here is not of unit length; setFromAxisAngle scales it, so the result is a unit
// quaternion.
Quaternion unitQuaternion() {
    Quaternion q;
    q.setFromAxisAngle(Vector3(1, -2, 0.5), 1.1);
    return q;
}

}  // namespace

TEST(MatrixBuilders, TranslationAndScaleOverwriteEverything) {
    Matrix4 m = garbage();
    m.makeTranslation(2, -3, 4);
    EXPECT_TRUE(matricesNear(m, fromStorage({1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 2, -3, 4, 1}), 0.0));
    // Filled again, because the zeros and ones of the translation would hide elements that
    // makeScale leaves unset.
    m = garbage();
    m.makeScale(Vector3(2, -3, 4));
    EXPECT_TRUE(matricesNear(m, fromStorage({2, 0, 0, 0, 0, -3, 0, 0, 0, 0, 4, 0, 0, 0, 0, 1}), 0.0));
}

TEST(MatrixBuilders, AxisRotationsAreCounterClockwise) {
    struct Case {
        std::string name;
        std::function<void(Matrix4&, double)> build;
        Vector3 from;
        Vector3 to;
    };
    // A quarter turn takes y to z about x, z to x about y, and x to y about z, which is the
    // right-handed cycle.
    const std::vector<Case> cases = {
        {"X", [](Matrix4& m, double a) { m.makeRotationX(a); }, Vector3(0, 1, 0), Vector3(0, 0, 1)},
        {"Y", [](Matrix4& m, double a) { m.makeRotationY(a); }, Vector3(0, 0, 1), Vector3(1, 0, 0)},
        {"Z", [](Matrix4& m, double a) { m.makeRotationZ(a); }, Vector3(1, 0, 0), Vector3(0, 1, 0)},
    };
    for (const Case& c : cases) {
        Matrix4 m = garbage();
        c.build(m, kPi / 2);
        EXPECT_TRUE(vectorsNear(m.transformPoint(c.from), c.to, 1e-15)) << c.name;
        EXPECT_EQ(m.e[12], 0.0) << c.name;
        EXPECT_EQ(m.e[3], 0.0) << c.name;
        EXPECT_EQ(m.e[15], 1.0) << c.name;
        // A determinant of 1 rules out a mirror or a change of size.
        EXPECT_NEAR(m.determinant(), 1.0, 1e-15) << c.name;
    }
}

TEST(MatrixBuilders, RotationAboutAnAxisNormalisesTheAxis) {
    Matrix4 aboutZ(true), viaAxis = garbage();
    aboutZ.makeRotationZ(0.8);
    // The length 2 of the axis must not matter: the result equals a plain turn about z.
    viaAxis.makeRotationAxis(0.8, Vector3(0, 0, 2));
    EXPECT_TRUE(matricesNear(viaAxis, aboutZ, 1e-16));

    Matrix4 aboutX(true), zeroAxis = garbage();
    aboutX.makeRotationX(0.8);
    // An axis of zero length has no direction, and the expected fallback is the x axis.
    zeroAxis.makeRotationAxis(0.8, 0, 0, 0);
    EXPECT_TRUE(matricesNear(zeroAxis, aboutX, 0.0));

    Quaternion q;
    q.setFromAxisAngle(Vector3(1, -2, 0.5), 1.1);
    Matrix4 general(true);
    general.makeRotationAxis(1.1, 1, -2, 0.5);
    EXPECT_TRUE(matricesNear(general, rotation(q), 1e-15));
}

TEST(MatrixBuilders, RotationFromQuaternionIsNotNormalised) {
    Matrix4 m = garbage();
    m.makeRotationFromQuaternion(Quaternion(1, 2, 3, 4));
    // For (1, 2, 3, 4) the formula gives 1 - 2 * (4 + 9) = -25, then 2 * (1 * 2 - 3 * 4) = -20 and
    // 2 * (1 * 3 + 2 * 4) = 22. Dividing by the length first would keep every element between -1
    // and 1.
    EXPECT_EQ(m.e[0], -25.0);
    EXPECT_EQ(m.e[4], -20.0);
    EXPECT_EQ(m.e[8], 22.0);
    for (int i : {3, 7, 11, 12, 13, 14}) EXPECT_EQ(m.e[i], 0.0) << "e[" << i << "]";
    EXPECT_EQ(m.e[15], 1.0);
}

TEST(MatrixBuilders, Projections) {
    Matrix4 frustum = garbage();
    // Here the third argument is the bottom edge, unlike in makeOrthographic below. The y scale is
    // 2 * 0.5 / (5 + 2) = 1/7, while the orthographic one is 2 / (-2 - 5) = -2/7 and flips y.
    frustum.makeFrustum(-1, 3, -2, 5, 0.5, 100);
    Matrix4 ortho = garbage();
    ortho.makeOrthographic(-1, 3, -2, 5, 0.5, 100);  // -2 is the top edge
    Matrix4 perspective = garbage();
    perspective.makePerspective(1.0, 1.5, 0.5, 100);
    // The first argument is the full vertical angle in radians, so half of it goes into the
    // tangent. Dividing by the aspect ratio 1.5 then gives the x scale.
    const double k = std::tan(0.5);

    struct Case {
        std::string name;
        // A reference, so the matrices must outlive the table.
        const Matrix4& actual;
        std::vector<double> expected;
    };
    const std::vector<Case> cases = {
        {"frustum", frustum, {0.25, 0, 0, 0, 0, 1.0 / 7, 0, 0, 0.5, 3.0 / 7, -100.5 / 99.5, -1, 0, 0, -100 / 99.5, 0}},
        {"orthographic", ortho,
         {0.5, 0, 0, 0, 0, -2.0 / 7, 0, 0, 0, 0, -2 / 99.5, 0, -0.5, 3.0 / 7, -100.5 / 99.5, 1}},
        {"perspective", perspective,
         {(1 / k) / 1.5, 0, 0, 0, 0, 1 / k, 0, 0, 0, 0, 100.5 / -99.5, -1, 0, 0, 100 / -99.5, 0}},
    };
    for (const Case& c : cases) {
        EXPECT_TRUE(matricesNear(c.actual, fromStorage(c.expected), 1e-15)) << c.name;
    }
    EXPECT_NEAR(perspective.e[5], 1.8304877217124519, 1e-12);
    EXPECT_NEAR(perspective.e[0], 1.2203251478083013, 1e-12);

    Matrix4 flat(true);
    // Left and right are equal, so the width is 0; no check stops the division.
    flat.makeFrustum(1, 1, -1, 1, 0.5, 100);
    EXPECT_TRUE(std::isinf(flat.e[0])) << "equal planes divide by zero";
}

TEST(MatrixBuilders, LookAtBasis) {
    struct Case {
        std::string name;
        Vector3 eye, target, up;
        Vector3 x, y, z;
    };
    // In the last case the cross product of up and z overflows and x ends as zero. The z axis
    // keeps the small step added to it without being normalised again. The step is a float widened
    // to double, which matters because the comparison is exact.
    const double nudged = 1.0 + static_cast<double>(0.0001f);
    // The z axis points from target to eye, x is up cross z, and y is z cross x. With eye and
    // target equal, z falls back to (1, 0, 0), but a distance too large to square gives (0, 0, 1).
    // When up is parallel to z, x falls back to (1, 0, 0); if z is that same axis, y becomes zero.
    const std::vector<Case> cases = {
        {"down -z", {0, 0, 5}, {0, 0, 0}, {0, 1, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}},
        {"eye at target", {3, 3, 3}, {3, 3, 3}, {0, 1, 0}, {0, 0, -1}, {0, 1, 0}, {1, 0, 0}},
        {"overflowing distance", {1e200, 0, 0}, {0, 0, 0}, {0, 1, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}},
        {"up along view", {0, 5, 0}, {0, 0, 0}, {0, 1, 0}, {1, 0, 0}, {0, 0, -1}, {0, 1, 0}},
        {"up along view on x", {5, 0, 0}, {0, 0, 0}, {1, 0, 0}, {1, 0, 0}, {0, 0, 0}, {1, 0, 0}},
        {"overflowing up", {0, 0, 5}, {0, 0, 0}, {1e200, 1e200, 0}, {0, 0, 0}, {0, 0, 0}, {0, 0, nudged}},
    };
    for (const Case& c : cases) {
        Matrix4 m = garbage();
        m.lookAt(c.eye, c.target, c.up);
        // lookAt writes only the 3x3 part. The values 103, 107 and 111 to 115 are left from the
        // fill, so a caller must set the last row and column separately.
        EXPECT_TRUE(matricesNear(m, fromStorage({c.x.x, c.x.y, c.x.z, 103, c.y.x, c.y.y, c.y.z, 107, c.z.x, c.z.y,
                                                 c.z.z, 111, 112, 113, 114, 115}),
                                 0.0))
            << c.name;

        Matrix4 fromDoubles = garbage();
        fromDoubles.lookAt(c.eye.x, c.eye.y, c.eye.z, c.target.x, c.target.y, c.target.z, c.up.x, c.up.y, c.up.z);
        EXPECT_TRUE(matricesNear(fromDoubles, m, 0.0)) << c.name;
    }
}

TEST(MatrixBuilders, ComposeIsTranslationRotationScale) {
    const Vector3 p(4, -5, 6), s(-2, 0.5, 3), anchor(1, 2, -3);
    const Quaternion q = unitQuaternion();

    Matrix4 m = garbage();
    m.compose(p, q, s);
    EXPECT_TRUE(matricesNear(m, translation(p) * rotation(q) * scaling(s), 1e-15));

    Matrix4 anchored = garbage();
    anchored.compose(anchor, p, q, s);
    // The rightmost factor acts first: the anchor moves to the origin, is scaled and rotated
    // there, and then moves to p. This is why the anchor itself ends at p.
    const Matrix4 expected = translation(p) * rotation(q) * scaling(s) * translation(anchor * -1.0);
    EXPECT_TRUE(matricesNear(anchored, expected, 1e-14));
    EXPECT_TRUE(vectorsNear(anchored.transformPoint(anchor), p, 1e-14)) << "the anchor lands on the position";
}

TEST(MatrixBuilders, DecomposeRecoversComposition) {
    const Vector3 p(4, -5, 6);
    const Quaternion q = unitQuaternion();
    struct Case {
        Vector3 scaleIn;
        Vector3 scaleOut;
        bool sameQuaternion;
    };
    // Two negative signs equal a half turn, so (2, -0.5, 3) and (-2, 0.5, 3) differ only by a half
    // turn about z. A matrix cannot tell which axis was mirrored, hence the different quaternion
    // in the last case.
    const std::vector<Case> cases = {
        {{1, 2, 3}, {1, 2, 3}, true},
        {{-2, 0.5, 3}, {-2, 0.5, 3}, true},
        // A mirror is reported on x; the rotation absorbs the rest.
        {{2, -0.5, 3}, {-2, 0.5, 3}, false},
    };
    for (const Case& c : cases) {
        Matrix4 m(true);
        m.compose(p, q, c.scaleIn);
        Vector3 position, scale;
        Quaternion r(9, 9, 9, 9);
        m.decompose(position, r, scale);
        EXPECT_EQ(position, p);
        EXPECT_TRUE(vectorsNear(scale, c.scaleOut, 1e-14));
        EXPECT_EQ(bool(sameRotation(r, q, 1e-14)), c.sameQuaternion);
        Matrix4 again(true);
        // Composing the parts must give the same matrix even where the scale and rotation differ
        // from the input.
        again.compose(position, r, scale);
        EXPECT_TRUE(matricesNear(again, m, 1e-14));
    }
}

TEST(MatrixBuilders, AnchoredDecomposeRecoversAnchoredComposition) {
    const Vector3 anchor(1, 2, -3), p(4, -5, 6), s(2, 0.5, 3);
    const Quaternion q = unitQuaternion();
    Matrix4 m(true);
    m.compose(anchor, p, q, s);

    Vector3 position, scale;
    Quaternion r;
    m.decompose(anchor, position, r, scale);
    EXPECT_TRUE(vectorsNear(position, p, 1e-14));
    EXPECT_TRUE(sameRotation(r, q, 1e-14));
    EXPECT_TRUE(vectorsNear(scale, s, 1e-14));

    // The anchor may be read from an output that is being filled.
    Vector3 shared = anchor;
    // The same object is anchor and output, so the anchor's values must be used before the output
    // is written.
    m.decompose(shared, shared, r, scale);
    EXPECT_TRUE(vectorsNear(shared, p, 1e-14));
    Vector3 sharedScale = anchor;
    m.decompose(sharedScale, position, r, sharedScale);
    EXPECT_TRUE(vectorsNear(position, p, 1e-14));
    EXPECT_TRUE(vectorsNear(sharedScale, s, 1e-14));
}

TEST(MatrixBuilders, DecomposeOfAZeroColumn) {
    Matrix4 m(true);
    m.compose(Vector3(1, 2, 3), unitQuaternion(), Vector3(0, 1, 1));
    Vector3 position, scale;
    Quaternion r;
    m.decompose(position, r, scale);
    EXPECT_EQ(scale.x, 0.0);
    // A column of length 0 cannot be scaled to unit length, so the rotation has at least one
    // component that is not finite. Callers should look at the scale before using it.
    EXPECT_FALSE(std::isfinite(r.x) && std::isfinite(r.y) && std::isfinite(r.z) && std::isfinite(r.w));
}

TEST(MatrixBuilders, Transform2DRoundTrip) {
    const Transform2D t(1, 2, 3, 4, 5, 6);
    Matrix4 m = garbage();
    m.setFromTransform2D(t);
    // The first four values fill the upper left 2x2 block column by column, and 5 and 6 become the
    // translation. The point (1, 1) maps to (1 + 3 + 5, 2 + 4 + 6) = (9, 12), and z passes through
    // unchanged.
    EXPECT_TRUE(matricesNear(m, fromStorage({1, 2, 0, 0, 3, 4, 0, 0, 0, 0, 1, 0, 5, 6, 0, 1}), 0.0));
    EXPECT_EQ(m.toTransform2D(), t);
    for (const Vector2& p : {Vector2(1, 1), Vector2(-3, 0.5)}) {
        const Vector2 mapped = t.mapPoint(p);
        EXPECT_EQ(m.transformPoint(Vector3(p, 0)), Vector3(mapped, 0));
    }
}

TEST(MatrixBuilders, CenteredPixelSpace) {
    const Matrix4 m = Matrix4::makeCenteredPixelSpace(640, 480);
    // The top left pixel corner goes to (-width / 2, height / 2). The y axis turns upwards, and z
    // changes sign as well.
    EXPECT_EQ(m.transformPoint(Vector3(0, 0, 0)), Vector3(-320, 240, 0));
    EXPECT_EQ(m.transformPoint(Vector3(640, 480, 1)), Vector3(320, -240, -1));
    EXPECT_EQ(m.row(3), Vector4(0, 0, 0, 1));
}

TEST(MatrixBuilders, InPlaceFormsPostMultiply) {
    // A projective bottom row shows that translate updates e15 too.
    Matrix4 start(true);
    start.compose(Vector3(4, -5, 6), unitQuaternion(), Vector3(2, 0.5, 3));
    // With this row, translating by v changes e[15] to 0.15 + 0.4 + 0.075 + 1.5 = 2.125. An affine
    // matrix would leave it at 1 and miss a skipped update.
    start.setRow(3, Vector4(0.1, -0.2, 0.3, 1.5));

    const Vector3 v(1.5, -2, 0.25);
    struct Case {
        std::string name;
        std::function<void(Matrix4&)> apply;
        std::function<void(Matrix4&)> build;
    };
    const std::vector<Case> cases = {
        {"translate", [&](Matrix4& m) { m.translate(v); }, [&](Matrix4& m) { m.makeTranslation(v); }},
        {"translate xyz", [&](Matrix4& m) { m.translate(v.x, v.y, v.z); }, [&](Matrix4& m) { m.makeTranslation(v); }},
        {"scale", [&](Matrix4& m) { m.scale(v); }, [&](Matrix4& m) { m.makeScale(v); }},
        {"scale xyz", [&](Matrix4& m) { m.scale(v.x, v.y, v.z); }, [&](Matrix4& m) { m.makeScale(v); }},
        {"rotate", [&](Matrix4& m) { m.rotate(0.7, v); }, [&](Matrix4& m) { m.makeRotationAxis(0.7, v); }},
        {"rotate xyz", [&](Matrix4& m) { m.rotate(0.7, v.x, v.y, v.z); },
         [&](Matrix4& m) { m.makeRotationAxis(0.7, v); }},
        {"rotateX", [](Matrix4& m) { m.rotateX(0.7); }, [](Matrix4& m) { m.makeRotationX(0.7); }},
        {"rotateY", [](Matrix4& m) { m.rotateY(0.7); }, [](Matrix4& m) { m.makeRotationY(0.7); }},
        {"rotateZ", [](Matrix4& m) { m.rotateZ(0.7); }, [](Matrix4& m) { m.makeRotationZ(0.7); }},
    };
    for (const Case& c : cases) {
        Matrix4 actual = start;
        c.apply(actual);
        Matrix4 step(true);
        c.build(step);
        // The step stands on the right, so it acts on a point before start does. Swapping the
        // factors would fail here, as these steps do not commute with start.
        EXPECT_TRUE(matricesNear(actual, start * step, 1e-14)) << c.name;
    }
}
