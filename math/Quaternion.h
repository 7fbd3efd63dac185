#pragma once

// Rotation quaternion: vector part (x, y, z), scalar part w; the identity is
// (0, 0, 0, 1). Not kept at unit length: only normalize, invert and
// setFromUnitVectors normalise their result. Angles passed in are radians;
// angle() returns degrees. A plain value: nothing allocates, throws or reports.

#include "math/Vector3.h"

struct Matrix4;
struct Euler;

struct Quaternion {
    double x;
    double y;
    double z;
    double w;

    Quaternion();
    // w is 1 and nothing is normalised.
    Quaternion(double x, double y, double z);
    Quaternion(double x, double y, double z, double w);
    // The axis is used as passed, not normalised.
    Quaternion(const Vector3& axis, double angle);
    Quaternion(const Vector3& from, const Vector3& to);
    Quaternion(const Quaternion& other) = default;
    Quaternion& operator=(const Quaternion& other) = default;

    // Exact comparison; NaN is never equal.
    bool operator==(const Quaternion& q) const;
    bool operator!=(const Quaternion& q) const;

    void set(double x, double y, double z);
    void set(double x, double y, double z, double w);
    void fromArray(const double array[], int offset);
    void toArray(double array[], int offset) const;

    double dot(const Quaternion& q) const;
    double lengthSquared() const;
    double length() const;
    // A zero quaternion becomes the identity.
    void normalize();
    void conjugate();
    void invert();

    // receiver = a * b; the receiver may be a or b.
    void multiplyQuaternions(const Quaternion& a, const Quaternion& b);
    void multiply(const Quaternion& q);
    void premultiply(const Quaternion& q);

    double angle() const;
    Vector3 axis() const;

    void setFromAxisAngle(const Vector3& axis, double angle);
    void setFromUnitVectors(const Vector3& from, const Vector3& to);
    void setFromEuler(const Euler& e);
    // Reads the upper 3x3 only, assumed to be a pure rotation.
    void setFromRotationMatrix(const Matrix4& m);

    // Results are not normalised.
    void slerp(const Quaternion& q, double t);
    static Quaternion slerp(const Quaternion& a, const Quaternion& b, double t);
    // Correct for a unit q; q is not normalised.
    static Vector3 rotate(const Quaternion& q, const Vector3& v);
};
