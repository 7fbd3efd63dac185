/*
 * Implements construction, element access, arithmetic, point transforms and inversion of the 4x4
 * matrix. Matrix products, sums and vector products funnel into multiply, add, subtract and
 * transform, and their operators are shells around these. The determinant and the inverse share
 * the cofactor helpers, which address elements by row and column. Where writing one element early
 * would spoil a later read, the work is done in a temporary, which is what lets an output be the
 * receiver.
 */
#include "math/Matrix4.h"

#include "math/MathUtil.h"
#include "math/Vector3.h"
#include "math/Vector4.h"

namespace {

double at(const double* e, int r, int c) { return e[4 * c + r]; }

// Determinant of the 3x3 left after removing row skipRow and column skipCol.
double minor3(const double* e, int skipRow, int skipCol) {
    // The surviving row and column indices in ascending order: skipRow 1 leaves rs = {0, 2, 3}.
    // The order matters, since swapping two would flip the sign of the result.
    int rs[3];
    int cs[3];
    for (int i = 0, n = 0; i < 4; ++i) {
        if (i != skipRow) rs[n++] = i;
    }
    for (int i = 0, n = 0; i < 4; ++i) {
        if (i != skipCol) cs[n++] = i;
    }
    const double a = at(e, rs[0], cs[0]), b = at(e, rs[0], cs[1]), c = at(e, rs[0], cs[2]);
    const double d = at(e, rs[1], cs[0]), f = at(e, rs[1], cs[1]), g = at(e, rs[1], cs[2]);
    const double h = at(e, rs[2], cs[0]), i = at(e, rs[2], cs[1]), k = at(e, rs[2], cs[2]);
    return a * (f * k - g * i) - b * (d * k - g * h) + c * (d * i - f * h);
}

// The minor with its checkerboard sign: negated where r + c is odd, as at (3, 0), kept where it is
// even, as at (3, 3).
double cofactor(const double* e, int r, int c) {
    const double m = minor3(e, r, c);
    return ((r + c) & 1) != 0 ? -m : m;
}

}  // namespace

// The array starts zeroed, so false yields the zero matrix and true has just the diagonal left to
// fill.
Matrix4::Matrix4(bool identity) : e{} {
    if (identity) {
        e[0] = 1.0;
        e[5] = 1.0;
        e[10] = 1.0;
        e[15] = 1.0;
    }
}

Matrix4::Matrix4(const Vector4& a, const Vector4& b, const Vector4& c, const Vector4& d, bool rows) : e{} {
    if (rows) {
        setRow(0, a);
        setRow(1, b);
        setRow(2, c);
        setRow(3, d);
    } else {
        setColumn(0, a);
        setColumn(1, b);
        setColumn(2, c);
        setColumn(3, d);
    }
}

Matrix4::Matrix4(double v0, double v1, double v2, double v3,
                 double v4, double v5, double v6, double v7,
                 double v8, double v9, double v10, double v11,
                 double v12, double v13, double v14, double v15, bool columnMajor)
    : e{v0, v1, v2, v3, v4, v5, v6, v7, v8, v9, v10, v11, v12, v13, v14, v15} {
    // The values were stored as given, so row-by-row input has to be flipped: v1 sits in e[1] and
    // moves to e[4], which is row 0, column 1.
    if (!columnMajor) transpose();
}

// Copies first and transposes the copy, so other is left untouched.
Matrix4::Matrix4(const Matrix4& other, bool columnMajor) : Matrix4(other) {
    if (!columnMajor) transpose();
}

void Matrix4::set(double m00, double m01, double m02, double m03,
                  double m10, double m11, double m12, double m13,
                  double m20, double m21, double m22, double m23,
                  double m30, double m31, double m32, double m33) {
    e[0] = m00; e[4] = m01; e[8] = m02;  e[12] = m03;
    e[1] = m10; e[5] = m11; e[9] = m12;  e[13] = m13;
    e[2] = m20; e[6] = m21; e[10] = m22; e[14] = m23;
    e[3] = m30; e[7] = m31; e[11] = m32; e[15] = m33;
}

void Matrix4::setIdentity() { *this = Matrix4(true); }

void Matrix4::setZero() { *this = Matrix4(false); }

Matrix4 Matrix4::identity() { return Matrix4(true); }

// i must be 0..3 here and in the three accessors below, because it indexes e directly.
Vector4 Matrix4::column(int i) const { return Vector4(e[4 * i], e[4 * i + 1], e[4 * i + 2], e[4 * i + 3]); }

Vector4 Matrix4::row(int i) const { return Vector4(e[i], e[i + 4], e[i + 8], e[i + 12]); }

void Matrix4::setColumn(int i, const Vector4& v) {
    e[4 * i] = v.x;
    e[4 * i + 1] = v.y;
    e[4 * i + 2] = v.z;
    e[4 * i + 3] = v.w;
}

void Matrix4::setRow(int i, const Vector4& v) {
    e[i] = v.x;
    e[i + 4] = v.y;
    e[i + 8] = v.z;
    e[i + 12] = v.w;
}

void Matrix4::setPosition(const Vector3& p) {
    e[12] = p.x;
    e[13] = p.y;
    e[14] = p.z;
}

void Matrix4::multiply(const Matrix4& other) { multiply(other, *this); }

void Matrix4::multiply(const Matrix4& other, Matrix4& out) const {
    // Built aside so that out may be this or other.
    Matrix4 r(false);
    // Element (row, c) is row `row` of this matrix dotted with column c of other.
    for (int c = 0; c < 4; ++c) {
        for (int row = 0; row < 4; ++row) {
            r.e[4 * c + row] = at(e, row, 0) * at(other.e, 0, c) + at(e, row, 1) * at(other.e, 1, c) +
                               at(e, row, 2) * at(other.e, 2, c) + at(e, row, 3) * at(other.e, 3, c);
        }
    }
    out = r;
}

Matrix4 Matrix4::operator*(const Matrix4& other) const {
    Matrix4 r(*this);
    r.multiply(other);
    return r;
}

// Scales all sixteen elements, the bottom row included. Doubling a matrix therefore doubles what
// transformPoint returns but leaves projectPoint unchanged, as its divisor doubles too.
Matrix4 Matrix4::operator*(double s) const {
    Matrix4 r(*this);
    for (double& v : r.e) v *= s;
    return r;
}

Vector3 Matrix4::operator*(const Vector3& p) const { return transformPoint(p); }

Vector4 Matrix4::operator*(const Vector4& v) const { return transform(v); }

Matrix4 Matrix4::operator+(const Matrix4& other) const {
    Matrix4 r(false);
    add(other, r);
    return r;
}

Matrix4 Matrix4::operator-(const Matrix4& other) const {
    Matrix4 r(false);
    subtract(other, r);
    return r;
}

void Matrix4::operator+=(const Matrix4& other) { add(other, *this); }

void Matrix4::operator-=(const Matrix4& other) { subtract(other, *this); }

// Each step reads and writes the same index, so out may be an operand without a temporary.
void Matrix4::add(const Matrix4& other, Matrix4& out) const {
    for (int i = 0; i < 16; ++i) out.e[i] = e[i] + other.e[i];
}

void Matrix4::subtract(const Matrix4& other, Matrix4& out) const {
    for (int i = 0; i < 16; ++i) out.e[i] = e[i] - other.e[i];
}

// The tolerance is absolute, so it is strict for large elements. A matrix holding NaN is not even
// equal to itself.
bool Matrix4::operator==(const Matrix4& other) const {
    for (int i = 0; i < 16; ++i) {
        if (!MathUtil::fuzzyEqual(e[i], other.e[i])) return false;
    }
    return true;
}

Vector4 Matrix4::transform(const Vector4& v) const {
    return Vector4(e[0] * v.x + e[4] * v.y + e[8] * v.z + e[12] * v.w,
                   e[1] * v.x + e[5] * v.y + e[9] * v.z + e[13] * v.w,
                   e[2] * v.x + e[6] * v.y + e[10] * v.z + e[14] * v.w,
                   e[3] * v.x + e[7] * v.y + e[11] * v.z + e[15] * v.w);
}

// The w of 1 brings the translation in. The resulting w is dropped without a division, which suits
// matrices whose bottom row is 0 0 0 1; projections need projectPoint.
Vector3 Matrix4::transformPoint(const Vector3& p) const {
    const Vector4 r = transform(Vector4(p.x, p.y, p.z, 1.0));
    return Vector3(r.x, r.y, r.z);
}

Vector3 Matrix4::projectPoint(const Vector3& p) const {
    const Vector4 r = transform(Vector4(p.x, p.y, p.z, 1.0));
    // The perspective divide. Under makePerspective w is -z, so a point at z = -2 has its
    // coordinates halved. A w of 0 gives infinities or NaN.
    const double k = 1.0 / r.w;
    return Vector3(r.x * k, r.y * k, r.z * k);
}

// The w of 0 cancels the translation. Scale still applies, so a unit direction need not stay unit
// length.
Vector3 Matrix4::transformDirection(const Vector3& d) const {
    const Vector4 r = transform(Vector4(d.x, d.y, d.z, 0.0));
    return Vector3(r.x, r.y, r.z);
}

// Expands along the bottom row; when that row is 0 0 0 1 just the last term contributes.
double Matrix4::determinant() const {
    return e[3] * cofactor(e, 3, 0) + e[7] * cofactor(e, 3, 1) + e[11] * cofactor(e, 3, 2) +
           e[15] * cofactor(e, 3, 3);
}

bool Matrix4::invert(Matrix4& out) const {
    double cof[16];
    for (int r = 0; r < 4; ++r) {
        // Every cofactor is taken before out is written, so a matrix can be inverted into itself.
        for (int c = 0; c < 4; ++c) cof[4 * c + r] = cofactor(e, r, c);
    }
    // Expands along column 0, reusing the cofactors already computed.
    const double det = e[0] * cof[0] + e[1] * cof[1] + e[2] * cof[2] + e[3] * cof[3];
    // Exact test: a tiny nonzero determinant still returns true, with correspondingly large
    // elements.
    if (det == 0.0) {
        out.setIdentity();
        return false;
    }
    const double k = 1.0 / det;
    // Adjugate: element (r, c) of the inverse is cofactor (c, r).
    for (int r = 0; r < 4; ++r) {
        for (int c = 0; c < 4; ++c) out.e[4 * c + r] = cof[4 * r + c] * k;
    }
    return true;
}

void Matrix4::transpose() {
    for (int r = 0; r < 4; ++r) {
        // Starting past the diagonal swaps each pair once; starting at 0 would swap it back again.
        for (int c = r + 1; c < 4; ++c) {
            const double t = e[4 * c + r];
            e[4 * c + r] = e[4 * r + c];
            e[4 * r + c] = t;
        }
    }
}

void Matrix4::transposeTo(Matrix4& out) const {
    // The temporary allows out to be this matrix.
    const Matrix4 t(*this, false);
    out = t;
}

// Compares the squared lengths of the three basis columns and takes one root at the end: scales 2,
// -3, 1 give 4, 9, 1 and so 3. The sign of a scale is lost.
double Matrix4::maxScaleOnAxis() const {
    const double s0 = e[0] * e[0] + e[1] * e[1] + e[2] * e[2];
    const double s1 = e[4] * e[4] + e[5] * e[5] + e[6] * e[6];
    const double s2 = e[8] * e[8] + e[9] * e[9] + e[10] * e[10];
    return MathUtil::sqrt(MathUtil::max(MathUtil::max(s0, s1), s2));
}
