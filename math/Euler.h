#pragma once

#include <cstdint>

// Rotation as three angles in radians about x, y and z, applied in `order`:
// order ABC stands for the matrix R_A * R_B * R_C. As an argument, None keeps
// the receiver's current order. Any 32-bit value may be stored; operations
// leave the angles alone for values outside None..ZYX.

struct Matrix4;
struct Quaternion;

enum class EulerOrder : std::int32_t {
    None = 0,
    XYZ = 1,
    YZX = 2,
    ZXY = 3,
    XZY = 4,
    YXZ = 5,
    ZYX = 6,
};

struct Euler {
    double x;
    double y;
    double z;
    EulerOrder order;

    Euler();
    // The order is stored unchanged, None included.
    Euler(double x, double y, double z, EulerOrder order);
    Euler(const Euler& other) = default;
    Euler& operator=(const Euler& other) = default;

    void set(double x, double y, double z, EulerOrder order);
    // Angles within 1e-12 each, and the same order.
    bool operator==(const Euler& other) const;

    void setFromRotationMatrix(const Matrix4& m, EulerOrder order);
    // q is not normalised.
    void setFromQuaternion(const Quaternion& q, EulerOrder order);
};
