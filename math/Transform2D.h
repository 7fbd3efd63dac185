#pragma once

// Affine map of the plane: x' = a*x + c*y + tx, y' = b*x + d*y + ty. The
// fields are stored row by row (a, c, tx, b, d, ty); constructors and set()
// take them in the order a, b, c, d, tx, ty. M * N applies N first. Angles
// are degrees, converted with MathUtil::degToRad.
//
// A plain value: nothing allocates, throws or reports. Operations returning
// nothing change the receiver; every result is computed from the operands'
// values before the call, so an operand may be the receiver itself. Formulas
// are evaluated as written; the translation term is added last.

struct Vector2;

struct Transform2D {
    double a;
    double c;
    double tx;
    double b;
    double d;
    double ty;

    // true: identity; false: all six fields 0.
    explicit Transform2D(bool identity);
    Transform2D(double a, double b, double c, double d, double tx, double ty);
    Transform2D(const Transform2D& other) = default;
    Transform2D& operator=(const Transform2D& other) = default;

    void set(double a, double b, double c, double d, double tx, double ty);

    // T(position) * R(rotation) * S(scale) * T(-anchor).
    void fromLayer(const Vector2& anchor, const Vector2& position, const Vector2& scale,
                   double rotation);
    // receiver = receiver * other: other applies first.
    void multiply(const Transform2D& other);
    // receiver = other * receiver: the receiver applies first.
    void concat(const Transform2D& other);
    // fuzzyEqual per field.
    bool operator==(const Transform2D& other) const;
    // The identity when |det| < 1e-6.
    Transform2D inverse() const;
    // false, out untouched, when |det| < 1e-6.
    bool invert(Transform2D& out) const;

    Vector2 mapPoint(const Vector2& p) const;
    void mapPoint(double x, double y, double& outX, double& outY) const;
    void applyTo(Vector2& p) const;
    void applyTo(double& x, double& y) const;

    // Overwrite the receiver.
    void setRotation(double degrees);
    void setScale(double sx, double sy);
    // x' = x + tan(angle) * y
    void setShearX(double degrees);
    // y' = tan(angle) * x + y
    void setShearY(double degrees);
    void setTranslation(double tx, double ty);
    // receiver * builder: the new step applies before the old transform.
    void rotate(double degrees);
    void scale(double sx, double sy);
    void shearX(double degrees);
    void shearY(double degrees);
    void translate(double tx, double ty);

    // Mean length of the rows (a, c) and (b, d), rounded to four decimals in
    // single precision.
    double averageScale() const;
};
