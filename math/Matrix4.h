#pragma once

// Column-major 4x4 matrix of doubles: the element in row r, column c is
// e[4 * c + r], and e[12..14] hold the translation. Points are columns on the
// right (M * p); in A * B, B acts first. The runtime uploads e[] as floats in
// storage order, so the layout is part of the contract with the GPU.
//
// A plain value: no invariant is kept, nothing allocates, throws or reports.
// Operations returning nothing change the receiver; "into" forms write the
// caller's out argument, which may alias the receiver or an operand.

#include "math/Quaternion.h"
#include "math/Transform2D.h"
#include "math/Vector3.h"
#include "math/Vector4.h"

struct Matrix4 {
    double e[16];

    explicit Matrix4(bool identity);
    // rows true: a..d are rows 0..3; false: a..d are columns 0..3.
    Matrix4(const Vector4& a, const Vector4& b, const Vector4& c, const Vector4& d, bool rows);
    // columnMajor true: values in storage order; false: values row by row.
    Matrix4(double v0, double v1, double v2, double v3,
            double v4, double v5, double v6, double v7,
            double v8, double v9, double v10, double v11,
            double v12, double v13, double v14, double v15, bool columnMajor);
    // columnMajor true: a copy; false: the transpose.
    Matrix4(const Matrix4& other, bool columnMajor);
    Matrix4(const Matrix4& other) = default;
    Matrix4& operator=(const Matrix4& other) = default;

    // Values row by row.
    void set(double m00, double m01, double m02, double m03,
             double m10, double m11, double m12, double m13,
             double m20, double m21, double m22, double m23,
             double m30, double m31, double m32, double m33);
    void setIdentity();
    void setZero();
    static Matrix4 identity();

    Vector4 column(int i) const;
    Vector4 row(int i) const;
    void setColumn(int i, const Vector4& v);
    void setRow(int i, const Vector4& v);
    void setPosition(const Vector3& p);

    void multiply(const Matrix4& other);
    void multiply(const Matrix4& other, Matrix4& out) const;
    Matrix4 operator*(const Matrix4& other) const;
    Matrix4 operator*(double s) const;
    Vector3 operator*(const Vector3& p) const;
    Vector4 operator*(const Vector4& v) const;
    Matrix4 operator+(const Matrix4& other) const;
    Matrix4 operator-(const Matrix4& other) const;
    void operator+=(const Matrix4& other);
    void operator-=(const Matrix4& other);
    void add(const Matrix4& other, Matrix4& out) const;
    void subtract(const Matrix4& other, Matrix4& out) const;
    bool operator==(const Matrix4& other) const;

    Vector4 transform(const Vector4& v) const;
    Vector3 transformPoint(const Vector3& p) const;
    Vector3 projectPoint(const Vector3& p) const;
    Vector3 transformDirection(const Vector3& d) const;

    double determinant() const;
    // Singular (determinant exactly 0): out becomes the identity, false.
    bool invert(Matrix4& out) const;
    void transpose();
    void transposeTo(Matrix4& out) const;
    double maxScaleOnAxis() const;

    // Builders (MatrixBuilders.cpp). Angles in radians.
    void makeTranslation(double x, double y, double z);
    void makeTranslation(const Vector3& v);
    void makeScale(double x, double y, double z);
    void makeScale(const Vector3& v);
    void makeRotationX(double angle);
    void makeRotationY(double angle);
    void makeRotationZ(double angle);
    void makeRotationAxis(double angle, double ax, double ay, double az);
    void makeRotationAxis(double angle, const Vector3& axis);
    void makeRotationFromQuaternion(const Quaternion& q);
    void makeFrustum(double left, double right, double bottom, double top, double zNear, double zFar);
    // Top comes before bottom here, the reverse of makeFrustum.
    void makeOrthographic(double left, double right, double top, double bottom, double zNear, double zFar);
    void makePerspective(double fovY, double aspect, double zNear, double zFar);
    // Writes the upper-left 3x3 only; translation and bottom row are kept.
    void lookAt(const Vector3& eye, const Vector3& target, const Vector3& up);
    void lookAt(double eyeX, double eyeY, double eyeZ,
                double targetX, double targetY, double targetZ,
                double upX, double upY, double upZ);
    void compose(const Vector3& position, const Quaternion& rotation, const Vector3& scale);
    void compose(const Vector3& anchor, const Vector3& position, const Quaternion& rotation,
                 const Vector3& scale);
    void decompose(Vector3& position, Quaternion& rotation, Vector3& scale) const;
    void decompose(const Vector3& anchor, Vector3& position, Quaternion& rotation,
                   Vector3& scale) const;
    void setFromTransform2D(const Transform2D& t);
    Transform2D toTransform2D() const;
    static Matrix4 makeCenteredPixelSpace(double width, double height);

    // Post-multiplying forms: this := this * T, so T acts first.
    void translate(double x, double y, double z);
    void translate(const Vector3& v);
    void scale(double x, double y, double z);
    void scale(const Vector3& v);
    void rotate(double angle, double ax, double ay, double az);
    void rotate(double angle, const Vector3& axis);
    void rotateX(double angle);
    void rotateY(double angle);
    void rotateZ(double angle);
};
