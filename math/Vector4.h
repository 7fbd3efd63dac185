#pragma once

// Homogeneous point or four-component value, double precision except the
// trigonometry of interpolate (single).
//
// A plain value: nothing allocates, throws or reports. Operations returning
// nothing change the receiver; value operations leave their operands alone.
// An operand may be the receiver itself.

struct Vector3;

struct Vector4 {
    double x;
    double y;
    double z;
    double w;

    // (0, 0, 0, 0): w is 0 too.
    Vector4();
    Vector4(const Vector3& xyz, double w);
    Vector4(double x, double y, double z, double w);
    Vector4(const Vector4& other) = default;
    Vector4& operator=(const Vector4& other) = default;

    Vector4 operator+(const Vector4& o) const;
    Vector4 operator-(const Vector4& o) const;
    Vector4 operator*(const Vector4& o) const;
    Vector4 operator/(const Vector4& o) const;
    Vector4 operator+(double s) const;
    Vector4 operator-(double s) const;
    Vector4 operator*(double s) const;
    Vector4 operator/(double s) const;
    void operator+=(const Vector4& o);
    void operator-=(const Vector4& o);
    void operator*=(const Vector4& o);
    void operator/=(const Vector4& o);
    void operator+=(double s);
    void operator-=(double s);
    void operator*=(double s);
    void operator/=(double s);
    void add(const Vector4& o);
    void sub(const Vector4& o);
    void multiply(const Vector4& o);
    void divide(const Vector4& o);
    void add(double s);
    void sub(double s);
    void multiply(double s);
    void divide(double s);

    // Squared distance strictly below epsilon squared; false for NaN.
    bool equals(const Vector4& other, double epsilon) const;
    bool operator==(const Vector4& other) const;
    bool operator!=(const Vector4& other) const;
    double dot(const Vector4& v) const;
    double lengthSquared() const;
    double length() const;
    double manhattanLength() const;
    double distanceTo(const Vector4& v) const;
    // Exactly zero; -0.0 counts, NaN does not.
    bool isZero() const;
    // The zero vector becomes (length, 0, 0, 0).
    void setLength(double length);
    // The zero vector becomes (1, 0, 0, 0).
    void normalize();
    Vector4 negated() const;
    Vector4 inverse() const;
    // Drops w without dividing.
    Vector3 toVector3() const;
    void set(double x, double y, double z, double w);
    void setZero();
    // Normalised blend, spherical unless a and b are within 0.01 of parallel;
    // t = 0 and t = 1 return a and b unchanged.
    static Vector4 interpolate(const Vector4& a, const Vector4& b, double t);
};
