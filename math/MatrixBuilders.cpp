// The transform builders of Matrix4: rotations, projections, view basis,
// composition and decomposition, 2D affine conversion.
#include "math/Matrix4.h"

#include "math/MathUtil.h"
#include "math/Quaternion.h"
#include "math/Transform2D.h"
#include "math/Vector3.h"

void Matrix4::makeTranslation(double x, double y, double z) {
    setIdentity();
    e[12] = x;
    e[13] = y;
    e[14] = z;
}

void Matrix4::makeTranslation(const Vector3& v) { makeTranslation(v.x, v.y, v.z); }

// Starts from zero, so e[15] has to be set to keep w at 1.
void Matrix4::makeScale(double x, double y, double z) {
    setZero();
    e[0] = x;
    e[5] = y;
    e[10] = z;
    e[15] = 1.0;
}

void Matrix4::makeScale(const Vector3& v) { makeScale(v.x, v.y, v.z); }

// A positive angle turns +y toward +z: at 90 degrees (0, 1, 0) becomes (0, 0, 1).
void Matrix4::makeRotationX(double angle) {
    const double c = MathUtil::cos(angle);
    const double s = MathUtil::sin(angle);
    setIdentity();
    e[5] = c;
    e[6] = s;
    e[9] = -s;
    e[10] = c;
}

// The signs of s are mirrored against X and Z because a positive turn about y carries +z toward
// +x.
void Matrix4::makeRotationY(double angle) {
    const double c = MathUtil::cos(angle);
    const double s = MathUtil::sin(angle);
    setIdentity();
    e[0] = c;
    e[2] = -s;
    e[8] = s;
    e[10] = c;
}

void Matrix4::makeRotationZ(double angle) {
    const double c = MathUtil::cos(angle);
    const double s = MathUtil::sin(angle);
    setIdentity();
    e[0] = c;
    e[1] = s;
    e[4] = -s;
    e[5] = c;
}

// Axis-angle (Rodrigues) formula, which holds for a unit axis, hence the normalisation first. For
// axis z at 90 degrees c = 0, s = 1 and t = 1, giving e[1] = 1, e[4] = -1 and e[10] = 1, the same
// as makeRotationZ.
void Matrix4::makeRotationAxis(double angle, double ax, double ay, double az) {
    Vector3 n(ax, ay, az);
    n.normalize();
    const double x = n.x, y = n.y, z = n.z;
    const double c = MathUtil::cos(angle);
    const double s = MathUtil::sin(angle);
    const double t = 1.0 - c;
    setIdentity();
    e[0] = c + t * x * x;
    e[1] = t * x * y + z * s;
    e[2] = t * x * z - y * s;
    e[4] = t * x * y - z * s;
    e[5] = c + t * y * y;
    e[6] = t * y * z + x * s;
    e[8] = t * x * z + y * s;
    e[9] = t * y * z - x * s;
    e[10] = c + t * z * z;
}

void Matrix4::makeRotationAxis(double angle, const Vector3& axis) { makeRotationAxis(angle, axis.x, axis.y, axis.z); }

// Uses q as it stands, so the result is a pure rotation for a unit quaternion. With z = w =
// sqrt(0.5), e[0] is 0 and e[1] is 1, a quarter turn about z. An all-zero quaternion yields the
// identity.
void Matrix4::makeRotationFromQuaternion(const Quaternion& q) {
    const double x = q.x, y = q.y, z = q.z, w = q.w;
    setIdentity();
    e[0] = 1.0 - (2.0 * y * y + 2.0 * z * z);
    e[1] = 2.0 * x * y + 2.0 * w * z;
    e[2] = 2.0 * x * z - 2.0 * w * y;
    e[4] = 2.0 * x * y - 2.0 * w * z;
    e[5] = 1.0 - (2.0 * x * x + 2.0 * z * z);
    e[6] = 2.0 * y * z + 2.0 * w * x;
    e[8] = 2.0 * x * z + 2.0 * w * y;
    e[9] = 2.0 * y * z - 2.0 * w * x;
    e[10] = 1.0 - (2.0 * x * x + 2.0 * y * y);
}

// Maps z = -zNear to depth -1 and z = -zFar to +1 after the divide by w. With near 1 and far 3,
// e[10] = -2 and e[14] = -3, so z = -3 gives 3 / 3 = 1. Opposite planes must differ, or the
// divisions have a zero divisor.
void Matrix4::makeFrustum(double left, double right, double bottom, double top, double zNear, double zFar) {
    setIdentity();
    e[0] = 2.0 * zNear / (right - left);
    e[5] = 2.0 * zNear / (top - bottom);
    e[8] = (right + left) / (right - left);
    e[9] = (top + bottom) / (top - bottom);
    e[10] = -(zFar + zNear) / (zFar - zNear);
    e[11] = -1.0;
    e[14] = -2.0 * zFar * zNear / (zFar - zNear);
    // Clears the 1 left by setIdentity, so that w is exactly -z.
    e[15] = 0.0;
}

// Same depth range as makeFrustum, but linear, since w stays 1: with near 1 and far 3, z = -1 maps
// to -1 and z = -3 to +1.
void Matrix4::makeOrthographic(double left, double right, double top, double bottom, double zNear, double zFar) {
    setZero();
    e[0] = 2.0 / (right - left);
    e[5] = 2.0 / (top - bottom);
    e[10] = -2.0 / (zFar - zNear);
    e[12] = -(right + left) / (right - left);
    e[13] = -(top + bottom) / (top - bottom);
    e[14] = -(zFar + zNear) / (zFar - zNear);
    e[15] = 1.0;
}

// fovY is the full vertical angle, and aspect is width over height. At 90 degrees k is 1, so e[5]
// = 1, and an aspect of 2 gives e[0] = 0.5. Depth matches makeFrustum, with the minus sign moved
// into the divisor.
void Matrix4::makePerspective(double fovY, double aspect, double zNear, double zFar) {
    const double k = MathUtil::tan(fovY / 2.0);
    setZero();
    e[0] = (1.0 / k) / aspect;
    e[5] = 1.0 / k;
    e[10] = (zFar + zNear) / (zNear - zFar);
    e[11] = -1.0;
    e[14] = 2.0 * zFar * zNear / (zNear - zFar);
}

void Matrix4::lookAt(const Vector3& eye, const Vector3& target, const Vector3& up) {
    // z points from the target back to the eye, so the resulting basis looks along its own -z.
    Vector3 z = eye - target;
    z.normalize();
    // Normalising leaves zero only when the squared length overflowed.
    if (z.lengthSquared() == 0.0) z.z = 1.0;
    Vector3 x = up.cross(z);
    x.normalize();
    if (x.lengthSquared() == 0.0) {
        z.z += static_cast<double>(0.0001f);
        x = up.cross(z);
        x.normalize();
    }
    // The order z, x keeps the basis right-handed. Perpendicular unit inputs give a unit y, which
    // is why it is not normalised.
    const Vector3 y = z.cross(x);
    e[0] = x.x;
    e[1] = x.y;
    e[2] = x.z;
    e[4] = y.x;
    e[5] = y.y;
    e[6] = y.z;
    e[8] = z.x;
    e[9] = z.y;
    e[10] = z.z;
}

void Matrix4::lookAt(double eyeX, double eyeY, double eyeZ,
                     double targetX, double targetY, double targetZ,
                     double upX, double upY, double upZ) {
    lookAt(Vector3(eyeX, eyeY, eyeZ), Vector3(targetX, targetY, targetZ), Vector3(upX, upY, upZ));
}

// Builds T * R * S, so a point is scaled, then rotated, then moved. The position goes straight
// into the last column and is neither scaled nor rotated.
void Matrix4::compose(const Vector3& position, const Quaternion& rotation, const Vector3& scale) {
    makeRotationFromQuaternion(rotation);
    // The parameter hides the member function, so this-> is required.
    this->scale(scale);
    setPosition(position);
}

// Builds T(position) * R * S * T(-anchor), which places the anchor point at position. With anchor
// x 10, scale 2, position x 5 and no rotation, e[12] is 5 - 20 = -15, and the point 10 maps to 20
// - 15 = 5.
void Matrix4::compose(const Vector3& anchor, const Vector3& position, const Quaternion& rotation,
                      const Vector3& scale) {
    makeRotationFromQuaternion(rotation);
    Matrix4 toPosition(true);
    toPosition.makeTranslation(position);
    toPosition.multiply(*this, *this);
    // The offset already includes the scale, so this must run before the columns are scaled below;
    // afterwards it would be scaled twice.
    translate(-(scale.x * anchor.x), -(scale.y * anchor.y), -(scale.z * anchor.z));
    const double s[3] = {scale.x, scale.y, scale.z};
    for (int c = 0; c < 3; ++c) {
        for (int r = 0; r < 3; ++r) e[4 * c + r] *= s[c];
    }
}

// Reads the scales as column lengths, which cannot show a sign. A negative determinant reveals a
// mirror, and it is charged to x: scale (1, -2, 1) comes back as (-1, 2, 1) with a half turn about
// z. Shear is not represented in the outputs.
void Matrix4::decompose(Vector3& position, Quaternion& rotation, Vector3& scale) const {
    double sx = Vector3(e[0], e[1], e[2]).length();
    const double sy = Vector3(e[4], e[5], e[6]).length();
    const double sz = Vector3(e[8], e[9], e[10]).length();
    if (determinant() < 0.0) sx = -sx;

    Matrix4 unit(*this);
    // Dividing the scales out leaves the rotation for the quaternion. No scale may be 0, as its
    // reciprocal is infinite.
    const double k[3] = {1.0 / sx, 1.0 / sy, 1.0 / sz};
    for (int c = 0; c < 3; ++c) {
        for (int r = 0; r < 3; ++r) unit.e[4 * c + r] *= k[c];
    }
    rotation.setFromRotationMatrix(unit);
    position.set(e[12], e[13], e[14]);
    scale.set(sx, sy, sz);
}

// Undoes the anchored compose by adding the rotated and scaled anchor to the translation: -15 + 20
// gives the position 5 again. The anchor must be the one used to compose.
void Matrix4::decompose(const Vector3& anchor, Vector3& position, Quaternion& rotation, Vector3& scale) const {
    // Taken before the outputs are written: anchor may be one of them.
    const Vector3 d = transformDirection(anchor);
    decompose(position, rotation, scale);
    position.set(position.x + d.x, position.y + d.y, position.z + d.z);
}

void Matrix4::setFromTransform2D(const Transform2D& t) {
    setIdentity();
    e[0] = t.a;
    e[1] = t.b;
    e[4] = t.c;
    e[5] = t.d;
    e[12] = t.tx;
    e[13] = t.ty;
}

// Reads the six elements that setFromTransform2D writes; anything in the z row or column, or the
// bottom row, is dropped.
Transform2D Matrix4::toTransform2D() const { return Transform2D(e[0], e[1], e[4], e[5], e[12], e[13]); }

// Moves the origin from the top-left corner to the centre and flips y and z. For 800 by 600, (0,
// 0) maps to (-400, 300) and (800, 600) to (400, -300).
Matrix4 Matrix4::makeCenteredPixelSpace(double width, double height) {
    return Matrix4(1.0, 0.0, 0.0, -width * 0.5,
                   0.0, -1.0, 0.0, height * 0.5,
                   0.0, 0.0, -1.0, 0.0,
                   0.0, 0.0, 0.0, 1.0, false);
}

// Multiplying by a translation on the right changes just the last column, so the full product is
// skipped. Each line reads its own row, which makes the update in place possible.
void Matrix4::translate(double x, double y, double z) {
    e[12] = e[0] * x + e[4] * y + e[8] * z + e[12];
    e[13] = e[1] * x + e[5] * y + e[9] * z + e[13];
    e[14] = e[2] * x + e[6] * y + e[10] * z + e[14];
    e[15] = e[3] * x + e[7] * y + e[11] * z + e[15];
}

void Matrix4::translate(const Vector3& v) { translate(v.x, v.y, v.z); }

// A scale on the right multiplies columns 0..2, bottom row included, and leaves the translation
// column alone.
void Matrix4::scale(double x, double y, double z) {
    for (int r = 0; r < 4; ++r) {
        e[r] *= x;
        e[4 + r] *= y;
        e[8 + r] *= z;
    }
}

void Matrix4::scale(const Vector3& v) { scale(v.x, v.y, v.z); }

// The axis need not be unit length, since makeRotationAxis normalises it. The turn happens about
// the matrix's local origin, so the translation column is unchanged.
void Matrix4::rotate(double angle, double ax, double ay, double az) {
    Matrix4 r(true);
    r.makeRotationAxis(angle, ax, ay, az);
    multiply(r);
}

void Matrix4::rotate(double angle, const Vector3& axis) { rotate(angle, axis.x, axis.y, axis.z); }

void Matrix4::rotateX(double angle) {
    Matrix4 r(true);
    r.makeRotationX(angle);
    multiply(r);
}

void Matrix4::rotateY(double angle) {
    Matrix4 r(true);
    r.makeRotationY(angle);
    multiply(r);
}

void Matrix4::rotateZ(double angle) {
    Matrix4 r(true);
    r.makeRotationZ(angle);
    multiply(r);
}
