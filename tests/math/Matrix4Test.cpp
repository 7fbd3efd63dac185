/*
 * Tests the 4x4 matrix: construction, storage layout, arithmetic, products, point transforms,
 * determinant, inverse and transpose. Small integer entries keep most results exact, so many
 * comparisons use zero tolerance. Storage runs down the columns, with row r and column c at e[4 *
 * c + r], while set takes its arguments row by row. Several tests pass one matrix as both operand
 * and destination, which the operations must support.
 */
#include "math/Matrix4.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "MathExpect.h"
#include "math/Vector3.h"
#include "math/Vector4.h"

using mathexpect::matricesNear;

namespace {

const double kNaN = std::numeric_limits<double>::quiet_NaN();

// Rows [[2,-1,0,3],[1,3,2,-2],[0,1,4,1],[5,0,-1,2]]: determinant -38.
Matrix4 general() {
    Matrix4 m(true);
    m.set(2, -1, 0, 3,
          1, 3, 2, -2,
          0, 1, 4, 1,
          5, 0, -1, 2);
    return m;
}

// Numbers the elements in storage order, so a misplaced element shows where it came from.
Matrix4 counting(double first) {
    Matrix4 m(true);
    for (int i = 0; i < 16; ++i) m.e[i] = first + i;
    return m;
}

// Compares exactly, and expected must hold at least 16 values because the index is not checked.
void expectStorage(const Matrix4& m, const std::vector<double>& expected) {
    for (int i = 0; i < 16; ++i) EXPECT_EQ(m.e[i], expected[i]) << "e[" << i << "]";
}

}  // namespace

TEST(Matrix4, IdentityFlagConstructor) {
    expectStorage(Matrix4(true), {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1});
    expectStorage(Matrix4(false), std::vector<double>(16, 0.0));
    expectStorage(Matrix4::identity(), {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1});
}

TEST(Matrix4, SixteenValuesRowByRowAndColumnByColumn) {
    const std::vector<double> rowOrderStorage = {1, 5, 9, 13, 2, 6, 10, 14, 3, 7, 11, 15, 4, 8, 12, 16};
    Matrix4 m(false);
    m.set(1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16);
    expectStorage(m, rowOrderStorage);
    // The flag says whether the values are listed by column. With false the second value, 2, is
    // row 0, column 1 and lands in e[4]; with true it lands in e[1].
    expectStorage(Matrix4(1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, false), rowOrderStorage);
    expectStorage(Matrix4(1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, true),
                  {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16});
}

TEST(Matrix4, FourVectorConstructorFlagMeansRows) {
    const Vector4 a(1, 2, 3, 4), b(5, 6, 7, 8), c(9, 10, 11, 12), d(13, 14, 15, 16);
    // The flag has the opposite sense to the sixteen-value constructor: true takes the vectors as
    // rows, so a fills e[0], e[4], e[8] and e[12].
    expectStorage(Matrix4(a, b, c, d, true), {1, 5, 9, 13, 2, 6, 10, 14, 3, 7, 11, 15, 4, 8, 12, 16});
    expectStorage(Matrix4(a, b, c, d, false), {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16});
}

TEST(Matrix4, CopyConstructorFlagFalseTransposes) {
    const Matrix4 m = counting(1);
    expectStorage(Matrix4(m, true), {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16});
    // The flag tells whether the source is already in storage order; false swaps rows and columns.
    expectStorage(Matrix4(m, false), {1, 5, 9, 13, 2, 6, 10, 14, 3, 7, 11, 15, 4, 8, 12, 16});
}

TEST(Matrix4, RowsColumnsAndPosition) {
    Matrix4 m = counting(1);
    EXPECT_EQ(m.column(2), Vector4(9, 10, 11, 12));
    EXPECT_EQ(m.row(1), Vector4(2, 6, 10, 14));

    m.setColumn(3, Vector4(-1, -2, -3, -4));
    // Row 0 and column 3 share e[12], so the later call wins and 23 replaces -1.
    m.setRow(0, Vector4(20, 21, 22, 23));
    expectStorage(m, {20, 2, 3, 4, 21, 6, 7, 8, 22, 10, 11, 12, 23, -2, -3, -4});

    // Only e[12] to e[14] change; e[15] keeps the -4 set with the column.
    m.setPosition(Vector3(7, 8, 9));
    expectStorage(m, {20, 2, 3, 4, 21, 6, 7, 8, 22, 10, 11, 12, 7, 8, 9, -4});

    m.setIdentity();
    EXPECT_TRUE(matricesNear(m, Matrix4(true), 0.0));
    m.setZero();
    EXPECT_TRUE(matricesNear(m, Matrix4(false), 0.0));
}

// Integer entries keep every product exact, so the comparisons are exact.
TEST(Matrix4, ProductAppliesTheRightOperandFirst) {
    const Matrix4 a = general();
    const Matrix4 b = counting(-7);
    const Matrix4 ab = a * b;
    // The four unit vectors pick out the columns of the product one by one, and the last vector
    // mixes them.
    for (const Vector4& v : {Vector4(1, 0, 0, 0), Vector4(0, 1, 0, 0), Vector4(0, 0, 1, 0), Vector4(0, 0, 0, 1),
                             Vector4(3, -2, 5, 7)}) {
        const Vector4 expected = a.transform(b.transform(v));
        const Vector4 actual = ab.transform(v);
        EXPECT_EQ(actual.x, expected.x);
        EXPECT_EQ(actual.y, expected.y);
        EXPECT_EQ(actual.z, expected.z);
        EXPECT_EQ(actual.w, expected.w);
    }
    // Guards against swapped operands, which would go unnoticed if the two matrices commuted.
    EXPECT_FALSE(ab == b * a);
}

TEST(Matrix4, ProductDestinationMayBeAnOperand) {
    const Matrix4 a = general();
    const Matrix4 b = counting(-7);
    Matrix4 expected(false);
    a.multiply(b, expected);

    // Each result element needs a full row and column, so the product must not overwrite an
    // operand element that is still to be read. The destination is tried as right operand, as
    // receiver and as both.
    Matrix4 intoOther = b;
    a.multiply(intoOther, intoOther);
    EXPECT_TRUE(matricesNear(intoOther, expected, 0.0));

    Matrix4 intoReceiver = a;
    intoReceiver.multiply(b, intoReceiver);
    EXPECT_TRUE(matricesNear(intoReceiver, expected, 0.0));

    Matrix4 inPlace = a;
    inPlace.multiply(b);
    EXPECT_TRUE(matricesNear(inPlace, expected, 0.0));

    Matrix4 squared(false);
    a.multiply(a, squared);
    Matrix4 self = a;
    self.multiply(self, self);
    EXPECT_TRUE(matricesNear(self, squared, 0.0));
}

TEST(Matrix4, ElementWiseArithmetic) {
    const Matrix4 a = counting(1);
    const Matrix4 b = counting(100);
    const Matrix4 sum = a + b;
    const Matrix4 difference = a - b;
    const Matrix4 scaled = a * 0.5;
    for (int i = 0; i < 16; ++i) {
        // (1 + i) + (100 + i) = 101 + 2i, and in the difference i cancels, leaving -99.
        EXPECT_EQ(sum.e[i], 101 + 2 * i);
        EXPECT_EQ(difference.e[i], -99);
        EXPECT_EQ(scaled.e[i], (1 + i) * 0.5);
    }
    EXPECT_EQ(a.e[0], 1) << "operands are left unchanged";

    Matrix4 c = a;
    c += b;
    EXPECT_TRUE(matricesNear(c, sum, 0.0));
    c -= b;
    EXPECT_TRUE(matricesNear(c, a, 0.0)) << "-= subtracts once";

    Matrix4 out(false);
    a.add(b, out);
    EXPECT_TRUE(matricesNear(out, sum, 0.0));
    a.subtract(b, out);
    EXPECT_TRUE(matricesNear(out, difference, 0.0));
    Matrix4 self = a;
    self.subtract(self, self);
    EXPECT_TRUE(matricesNear(self, Matrix4(false), 0.0));
}

TEST(Matrix4, EqualityIsAbsoluteWithinOneEMinusTwelve) {
    struct Case {
        double element;
        bool equal;
    };
    // The limit itself counts as equal in both directions. NaN fails, so a matrix holding one is
    // not even equal to itself.
    for (const Case& c : std::vector<Case>{{1e-12, true}, {-1e-12, true}, {2e-12, false}, {kNaN, false}}) {
        Matrix4 m(false);
        m.e[9] = c.element;
        EXPECT_EQ(m == Matrix4(false), c.equal) << c.element;
    }
    Matrix4 withNaN(true);
    withNaN.e[15] = kNaN;
    EXPECT_FALSE(withNaN == withNaN);
}

TEST(Matrix4, PointsDirectionsAndProjection) {
    Matrix4 perspective(true);
    perspective.makePerspective(1.0, 1.5, 0.5, 100);
    const Vector3 p(1, 2, -4);
    const Vector4 h = perspective.transform(Vector4(p, 1.0));
    // Here w is -z = 4. If it were 1, the checks below could not tell a divided result from an
    // undivided one.
    ASSERT_NE(h.w, 1.0);

    // transformPoint drops w without dividing by it; only projectPoint scales by 1 / w, here 0.25.
    const Vector3 undivided = perspective.transformPoint(p);
    EXPECT_EQ(undivided, Vector3(h.x, h.y, h.z));
    EXPECT_EQ(perspective * p, undivided);
    const Vector4 viaOperator = perspective * Vector4(p, 1.0);
    EXPECT_EQ(viaOperator, h);

    const Vector3 projected = perspective.projectPoint(p);
    const double k = 1.0 / h.w;
    EXPECT_EQ(projected.x, h.x * k);
    EXPECT_EQ(projected.y, h.y * k);
    EXPECT_EQ(projected.z, h.z * k);

    // Points on the camera plane have w' = 0: no guard.
    const Vector3 onCameraPlane = perspective.projectPoint(Vector3(1, 1, 0));
    // 1 / 0 gives infinity, and a nonzero x stays infinite, so callers must keep such points out.
    EXPECT_TRUE(std::isinf(onCameraPlane.x));

    Matrix4 translation(true);
    translation.makeTranslation(5, -6, 7);
    // A direction ignores the translation and keeps its length of 5, while the point below moves
    // by (5, -6, 7).
    EXPECT_EQ(translation.transformDirection(Vector3(3, 4, 0)), Vector3(3, 4, 0)) << "not normalised";
    EXPECT_EQ(translation.transformPoint(Vector3(3, 4, 0)), Vector3(8, -2, 7));
}

TEST(Matrix4, Determinant) {
    Matrix4 diagonal(true);
    diagonal.makeScale(2, 3, 4);
    // The corner element counts as well: 2 * 3 * 4 * 5 = 120.
    diagonal.e[15] = 5;
    Matrix4 swapped(false);
    swapped.set(0, 1, 0, 0,
                1, 0, 0, 0,
                0, 0, 1, 0,
                0, 0, 0, 1);
    EXPECT_EQ(general().determinant(), -38.0);
    EXPECT_EQ(diagonal.determinant(), 120.0);
    EXPECT_EQ(swapped.determinant(), -1.0);
    EXPECT_EQ(Matrix4(false).determinant(), 0.0);
}

TEST(Matrix4, InverseTimesMatrixIsIdentity) {
    const Matrix4 m = general();
    Matrix4 inverse(false);
    ASSERT_TRUE(m.invert(inverse));
    // Both products are checked, as the inverse must work from either side.
    EXPECT_TRUE(matricesNear(m * inverse, Matrix4(true), 1e-14));
    EXPECT_TRUE(matricesNear(inverse * m, Matrix4(true), 1e-14));
    EXPECT_TRUE(matricesNear(m, general(), 0.0)) << "the receiver is unchanged";

    Matrix4 inPlace = m;
    ASSERT_TRUE(inPlace.invert(inPlace));
    EXPECT_TRUE(matricesNear(inPlace, inverse, 0.0));
}

TEST(Matrix4, SingularInverseIsIdentityAndFalse) {
    Matrix4 m(false);
    m.set(1, 2, 3, 4,
          2, 4, 6, 8,  // twice the first row
          0, 1, 0, 1,
          5, 0, 2, 1);
    const Matrix4 before = m;
    // Filled with other values, so the identity found below must have been written by the failed
    // call.
    Matrix4 out = counting(3);
    EXPECT_FALSE(m.invert(out));
    EXPECT_TRUE(matricesNear(out, Matrix4(true), 0.0));
    EXPECT_TRUE(matricesNear(m, before, 0.0));

    // In place, a failed inversion also replaces the matrix by identity. A caller that still needs
    // the original must keep a copy.
    EXPECT_FALSE(m.invert(m));
    EXPECT_TRUE(matricesNear(m, Matrix4(true), 0.0));
}

TEST(Matrix4, NaNInverseIsNaNAndTrue) {
    Matrix4 m(true);
    m.e[5] = kNaN;
    Matrix4 out(true);
    // NaN is not equal to zero, so the determinant does not count as singular. A true result
    // therefore does not promise finite elements.
    EXPECT_TRUE(m.invert(out));
    for (double v : out.e) EXPECT_TRUE(std::isnan(v));
}

TEST(Matrix4, NearlySingularIsStillInverted) {
    Matrix4 m(true);
    // The determinant is 1e-200. No small threshold applies, so the matrix is inverted and the
    // first element becomes 1e200.
    m.makeScale(1e-200, 1, 1);
    Matrix4 out(false);
    ASSERT_TRUE(m.invert(out));
    EXPECT_DOUBLE_EQ(out.e[0], 1e200);
}

TEST(Matrix4, Transpose) {
    const std::vector<double> transposed = {1, 5, 9, 13, 2, 6, 10, 14, 3, 7, 11, 15, 4, 8, 12, 16};
    const Matrix4 m = counting(1);
    Matrix4 out(false);
    m.transposeTo(out);
    expectStorage(out, transposed);
    EXPECT_EQ(m.e[1], 2) << "transposeTo leaves the receiver";

    // With the receiver as destination, each pair must be swapped without losing the first value
    // written over.
    Matrix4 self = m;
    self.transposeTo(self);
    expectStorage(self, transposed);

    Matrix4 inPlace = m;
    inPlace.transpose();
    expectStorage(inPlace, transposed);
}

TEST(Matrix4, MaxScaleOnAxis) {
    Matrix4 m(true);
    m.makeScale(2, -5, 3);
    // The result is the greatest column length, so the sign is lost and -5 counts as 5.
    EXPECT_EQ(m.maxScaleOnAxis(), 5.0);
    m.makeRotationZ(0.7);
    // The scale goes on the right of the rotation and stretches the columns to lengths 2, 3 and
    // 0.5, whatever the angle.
    m.scale(2, 3, 0.5);
    EXPECT_NEAR(m.maxScaleOnAxis(), 3.0, 1e-15);
}
