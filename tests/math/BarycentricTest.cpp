/*
 * Checks the conversion between points and barycentric weights for a triangle, in both directions
 * and for vectors of two to four components as well as colours. Most tests use a right triangle or
 * weights that are binary fractions, so results can be compared exactly; the round trips allow for
 * rounding. The inside test is checked on its own with weights set by hand, because it accepts
 * combinations that no point produces.
 */
#include "math/BarycentricCoord.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "math/Color.h"
#include "math/Vector2.h"
#include "math/Vector3.h"
#include "math/Vector4.h"

namespace {

// Compares without a tolerance, so callers need inputs whose weights come out exact in binary.
void expectWeights(const BarycentricCoord& actual, double u, double v, double w, const std::string& name) {
    EXPECT_EQ(actual.u, u) << name;
    EXPECT_EQ(actual.v, v) << name;
    EXPECT_EQ(actual.w, w) << name;
}

// Weights in, point out, weights back: p lies in the plane of the corners.
template <typename T>
void expectRoundTrip(const T& a, const T& b, const T& c, const std::string& name) {
    // Each set sums to 1, which it must: the weights computed back from a point always do, so
    // another sum could not return. The second set lies outside the triangle and the third on
    // corner a.
    for (const BarycentricCoord& k : {BarycentricCoord(0.2, 0.3, 0.5), BarycentricCoord(-0.4, 1.1, 0.3),
                                      BarycentricCoord(1, 0, 0)}) {
        const T p = k.barycentricInterpolate(a, b, c);
        const BarycentricCoord back = barycentric(a, b, c, p);
        EXPECT_NEAR(back.u, k.u, 1e-14) << name;
        EXPECT_NEAR(back.v, k.v, 1e-14) << name;
        EXPECT_NEAR(back.w, k.w, 1e-14) << name;
    }
}

}  // namespace

TEST(Barycentric, WeightsOfPlanePoints) {
    // With these corners v is simply x, w is y, and u is 1 - x - y. For (1, 1) that gives u = -1,
    // which is outside.
    const Vector2 a(0, 0), b(1, 0), c(0, 1);
    struct Case {
        std::string name;
        Vector2 p;
        double u, v, w;
        bool inside;
    };
    const std::vector<Case> cases = {
        {"interior", {0.25, 0.25}, 0.5, 0.25, 0.25, true},
        {"corner a", {0, 0}, 1, 0, 0, true},
        {"corner b", {1, 0}, 0, 1, 0, true},
        {"corner c", {0, 1}, 0, 0, 1, true},
        {"on an edge", {0.5, 0.5}, 0, 0.5, 0.5, true},
        {"outside", {1, 1}, -1, 1, 1, false},
    };
    for (const Case& k : cases) {
        const BarycentricCoord weights = barycentric(a, b, c, k.p);
        expectWeights(weights, k.u, k.v, k.w, k.name);
        EXPECT_EQ(weights.isInside(), k.inside) << k.name;
    }
}

TEST(Barycentric, IsInsideBounds) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        BarycentricCoord k;
        bool inside;
    };
    // u and v must lie from 0 to 1, ends included, while w just has to be at least 0. There is no
    // tolerance, so even -1e-300 fails, and NaN fails in each position. The sum is not checked,
    // which is why 1, 1, 0 passes.
    const std::vector<Case> cases = {
        {{0, 0, 1.5}, true},         // w has no upper bound
        {{0, 1.0000001, 0}, false},  {{1.0000001, 0, 0}, false}, {{-1e-300, 0.5, 0.5}, false},
        {{0.5, -1e-300, 0.5}, false}, {{0.5, 0.5, -1e-300}, false}, {{nan, 0, 0}, false},
        {{0, nan, 0}, false},        {{0, 0, nan}, false},        {{1, 1, 0}, true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.k.isInside(), c.inside) << c.k.u << ", " << c.k.v << ", " << c.k.w;
    }
}

TEST(Barycentric, DegenerateTriangleGivesNaN) {
    // The three corners lie on one line, so the triangle has no area to divide by. The weights
    // turn into NaN, and no exception or error code marks the case; isInside is what rejects it.
    const BarycentricCoord k = barycentric(Vector2(0, 0), Vector2(1, 1), Vector2(2, 2), Vector2(0.5, 0.5));
    EXPECT_TRUE(std::isnan(k.u));
    EXPECT_TRUE(std::isnan(k.v));
    EXPECT_TRUE(std::isnan(k.w));
    EXPECT_FALSE(k.isInside());

    // For a point off that line just the verdict is fixed, not the values of the weights.
    const BarycentricCoord off = barycentric(Vector2(0, 0), Vector2(1, 1), Vector2(2, 2), Vector2(0, 1));
    EXPECT_FALSE(off.isInside());
}

TEST(Barycentric, Interpolation) {
    // Half of a plus a quarter each of b and c: for the first case x is 0.25 * 4 = 1, and y
    // likewise.
    const BarycentricCoord k(0.5, 0.25, 0.25);
    EXPECT_EQ(k.barycentricInterpolate(Vector3(0, 0, 0), Vector3(4, 0, 0), Vector3(0, 4, 0)), Vector3(1, 1, 0));
    EXPECT_EQ(k.barycentricInterpolate(Vector2(0, 0), Vector2(4, 0), Vector2(0, 8)), Vector2(1, 2));
    EXPECT_EQ(k.barycentricInterpolate(Vector4(0, 0, 0, 4), Vector4(4, 0, 0, 0), Vector4(0, 4, 0, 0)),
              Vector4(1, 1, 0, 2));

    const Color blended = k.barycentricInterpolate(Color(1, 0, 0, 1), Color(0, 1, 0, 0), Color(0, 0, 1, 0));
    EXPECT_EQ(blended.a(), 0.5) << "alpha is blended too";
    EXPECT_EQ(blended.r(), 0.5);
    EXPECT_EQ(blended.g(), 0.25);
    EXPECT_EQ(blended.b(), 0.25);
}

TEST(Barycentric, OffPlanePointsUseTheirProjection) {
    const Vector3 a(0, 0, 0), b(1, 0, 0), c(0, 1, 0);
    // The height of 7 is at right angles to the triangle and drops out of the weights.
    // Interpolating therefore gives the foot of the perpendicular, not the original point.
    const BarycentricCoord k = barycentric(a, b, c, Vector3(0.25, 0.25, 7));
    expectWeights(k, 0.5, 0.25, 0.25, "projection");
    EXPECT_EQ(k.barycentricInterpolate(a, b, c), Vector3(0.25, 0.25, 0));

    // Colours live in four dimensions, alpha included.
    const Color ca(0, 0, 0, 0), cb(1, 0, 0, 0), cc(0, 0, 0, 1);
    // The triangle spans red and alpha, so those two give v and w, and the green of 3 is ignored.
    const BarycentricCoord kc = barycentric(ca, cb, cc, Color(0.25, 3, 0, 0.25));
    expectWeights(kc, 0.5, 0.25, 0.25, "colour projection");
}

TEST(Barycentric, RoundTripInEveryType) {
    expectRoundTrip(Vector2(-1, 2), Vector2(3, 0.5), Vector2(0.25, -4), "Vector2");
    expectRoundTrip(Vector3(-1, 2, 0.5), Vector3(3, 0.5, -2), Vector3(0.25, -4, 1), "Vector3");
    expectRoundTrip(Vector4(-1, 2, 0.5, 3), Vector4(3, 0.5, -2, 0), Vector4(0.25, -4, 1, -1), "Vector4");
    expectRoundTrip(Color(0.1, 0.9, 0.4, 1), Color(0.8, 0.2, 0.3, 0.5), Color(0.5, 0.5, 0.9, 0), "Color");
}
