#pragma once

// Point or direction in space, double precision except angleTo (single).
//
// A plain value: nothing allocates, throws or reports. Operations returning
// nothing change the receiver; value operations leave their operands alone.
// An operand may be the receiver itself. Array offsets and matrix columns are
// trusted. Matrices are read column-major through Matrix4::e.

struct Vector2;
struct Matrix4;
struct Quaternion;

struct Vector3 {
    double x;
    double y;
    double z;

    Vector3();
    explicit Vector3(double s);
    Vector3(double x, double y, double z);
    Vector3(const Vector2& xy, double z);
    Vector3(const Vector3& other) = default;
    Vector3& operator=(const Vector3& other) = default;

    Vector3 operator+(const Vector3& o) const;
    Vector3 operator-(const Vector3& o) const;
    Vector3 operator*(const Vector3& o) const;
    Vector3 operator/(const Vector3& o) const;
    Vector3 operator+(double s) const;
    Vector3 operator-(double s) const;
    Vector3 operator*(double s) const;
    Vector3 operator/(double s) const;
    void operator+=(const Vector3& o);
    void operator-=(const Vector3& o);
    void operator*=(const Vector3& o);
    void operator/=(const Vector3& o);
    void operator+=(double s);
    void operator-=(double s);
    void operator*=(double s);
    void operator/=(double s);
    void add(const Vector3& o);
    void sub(const Vector3& o);
    void multiply(const Vector3& o);
    void divide(const Vector3& o);
    void add(double s);
    void sub(double s);
    void multiply(double s);
    void divide(double s);

    // Squared distance <= epsilon squared (inclusive); false for NaN.
    bool equals(const Vector3& other, double epsilon) const;
    bool operator==(const Vector3& other) const;
    bool operator!=(const Vector3& other) const;
    double dot(const Vector3& v) const;
    // receiver x v
    Vector3 cross(const Vector3& v) const;
    double lengthSquared() const;
    double length() const;
    double distanceTo(const Vector3& v) const;
    double distanceToSquared(const Vector3& v) const;
    // Single precision, radians; unclamped, NaN for a zero operand.
    float angleTo(const Vector3& v) const;
    // Exactly zero; -0.0 counts, NaN does not.
    bool isZero() const;
    // Axis of the largest absolute component; ties go to the later axis.
    int largestAxis() const;

    // The zero vector becomes (length, 0, 0).
    void setLength(double length);
    // The zero vector becomes (1, 0, 0).
    void normalize();
    Vector3 negated() const;
    void negate();
    Vector3 inverse() const;
    void invert();
    Vector3 floor() const;
    void clamp(const Vector3& min, const Vector3& max);
    void max(const Vector3& v);
    void min(const Vector3& v);
    static Vector3 lerp(const Vector3& a, const Vector3& b, double t);
    // a - b folded into (-period/2, period/2]; exactly half a period is kept.
    static double wrapDelta(double a, double b, double period);
    // Period 0: the plain difference.
    Vector3 wrappedDifference(const Vector3& v) const;
    // Unit vector perpendicular to v, from an axis picked by the receiver's
    // own largest axis; (1, 0, 0) when v is zero or parallel to that axis.
    void makePerpendicular(const Vector3& v);

    void set(double x, double y, double z);
    void set(const Vector2& xy, double z);
    // 0 sets x, 1 sets y, any other index sets z.
    void setComponent(int index, double value);
    void setZero();
    Vector2 toVector2() const;
    void fromArray(const double array[], int offset);
    void toArray(double array[], int offset) const;
    // Rows 0..2 of the column.
    void setFromMatrixColumn(const Matrix4& m, int column);
    void setFromMatrixPosition(const Matrix4& m);
    // As a point; the bottom row is ignored, nothing is divided.
    void applyMatrix4(const Matrix4& m);
    // As a point with the perspective divide.
    void applyProjection(const Matrix4& m);
    // Upper 3x3 only, then normalised.
    void transformDirection(const Matrix4& m);
    // q * v * conj(q); q is not normalised.
    void applyQuaternion(const Quaternion& q);
};
