#pragma once

#include <cstdint>

// Point or direction in the plane. Angles are degrees, counter-clockwise from
// +x in a y-up frame, converted with MathUtil::degToRad / radToDeg.
//
// A plain value: nothing allocates, throws or reports. Operations returning
// nothing change the receiver; value operations leave their operands alone.
// An operand may be the receiver itself. Formulas are evaluated as written.

enum class SegmentIntersection : std::uint8_t {
    Parallel = 0,       // distinct parallel lines
    Intersecting = 1,   // meet on both segments
    Coincident = 2,     // the lines coincide
    OutsideFirst = 3,   // meet outside the first segment only
    OutsideSecond = 4,  // meet outside the second segment only
    OutsideBoth = 5,
};

struct Vector2 {
    double x;
    double y;

    Vector2();
    Vector2(double x, double y);
    Vector2(const Vector2& other) = default;
    Vector2& operator=(const Vector2& other) = default;

    void set(double x, double y);
    void copy(const Vector2& other);

    Vector2 operator+(const Vector2& o) const;
    Vector2 operator-(const Vector2& o) const;
    Vector2 operator*(const Vector2& o) const;
    Vector2 operator/(const Vector2& o) const;
    Vector2 operator+(double s) const;
    Vector2 operator-(double s) const;
    Vector2 operator*(double s) const;
    Vector2 operator/(double s) const;
    void operator+=(const Vector2& o);
    void operator-=(const Vector2& o);
    void operator*=(const Vector2& o);
    void operator/=(const Vector2& o);
    void operator+=(double s);
    void operator-=(double s);
    void operator*=(double s);
    void operator/=(double s);
    void add(const Vector2& o);
    void sub(const Vector2& o);
    void multiply(const Vector2& o);
    void divide(const Vector2& o);
    void add(double s);
    void sub(double s);
    void multiply(double s);
    void divide(double s);

    // Component-wise MathUtil::fmod.
    Vector2 operator%(const Vector2& o) const;
    Vector2 mod(const Vector2& o) const;
    Vector2 componentProduct(const Vector2& o) const;
    Vector2 negated() const;
    static Vector2 lerp(const Vector2& a, const Vector2& b, double t);

    // |o.c - c| <= epsilon for x, then y.
    bool equals(const Vector2& o, double epsilon) const;
    bool operator==(const Vector2& o) const;
    bool operator!=(const Vector2& o) const;
    // Exactly zero; -0.0 counts, NaN does not.
    bool isZero() const;
    // -1e-12 < v < 1e-12
    static bool nearZero(double v);
    bool isNearlyZero() const;
    bool isNotNearlyZero() const;
    // Both differences strictly below 0.25.
    bool isClose(const Vector2& o) const;
    // Strictly closer than r.
    bool isWithinDistance(const Vector2& o, double r) const;
    static bool isWithinDistance(double x1, double y1, double x2, double y2, double r);

    double dot(const Vector2& o) const;
    double cross(const Vector2& o) const;
    static double cross(double x1, double y1, double x2, double y2);
    double lengthSquared() const;
    double length() const;
    double distanceTo(const Vector2& o) const;
    double distanceToSquared(const Vector2& o) const;
    // y / x, unguarded.
    double slope() const;

    // The zero vector becomes (length, 0).
    void setLength(double length);
    // The zero vector becomes (1, 0).
    void normalize();
    // Scales (x, y) to unit length when longer than 1e-12; returns the old length.
    static double normalizeComponents(double& x, double& y);
    void setZero();
    void clamp(const Vector2& min, const Vector2& max);
    void max(const Vector2& o);
    void min(const Vector2& o);
    // x = array[offset], y = array[offset + 1]; a null array changes nothing.
    void fromArray(const double* array, std::int32_t offset);
    // Flips each component whose positivity differs from o's.
    void matchSigns(const Vector2& o);
    // A zero axis gives (0, 0).
    Vector2 projectedOnto(const Vector2& axis) const;
    // (-y, x)
    Vector2 perpendicular() const;
    Vector2 perpendicularLeft() const;
    // (y, -x)
    Vector2 perpendicularRight() const;
    void rotate90();

    // 0 for the zero vector, else in -180..180.
    double angle() const;
    // Signed angle from the receiver to o.
    double angleTo(const Vector2& o) const;
    // Keeps the length, replaces the direction.
    void setAngle(double degrees);
    // An angle of exactly 0 leaves the vector untouched.
    void rotate(double degrees);
    void rotateAround(double degrees, const Vector2& pivot);
    Vector2 rotatedAround(double degrees, const Vector2& pivot) const;

    // 1..4 counter-clockwise from (+, +); zero counts as non-negative, NaN as negative.
    int quadrant() const;
    bool signsDiffer(const Vector2& o) const;
    // The receiver has a positive component along a - b.
    bool pointsToward(const Vector2& a, const Vector2& b) const;
    // Negates the receiver when it points toward a (away) or does not (!away);
    // returns whether it was negated.
    bool orient(const Vector2& a, const Vector2& b, bool away = true);
    // Positive when a, b, c turn counter-clockwise.
    static double orientation(const Vector2& a, const Vector2& b, const Vector2& c);
    // A point on the line counts with the negative side.
    static bool onOppositeSides(const Vector2& a, const Vector2& b, const Vector2& p, const Vector2& q);
    // Relative tolerance 1e-12; a zero vector is parallel to everything.
    bool isParallel(const Vector2& o) const;
    // o perpendicular to (x, -y), relative tolerance 1e-12.
    bool isPerpendicularToMirror(const Vector2& o) const;
    // Segments p1-p2 and p3-p4. t and u receive the line parameters only when
    // the lines meet at one point.
    static SegmentIntersection intersectSegments(const Vector2& p1, const Vector2& p2,
                                                 const Vector2& p3, const Vector2& p4, Vector2& out,
                                                 double* t = nullptr, double* u = nullptr);

    // Pixel position (y down, origin top-left) to centred y-up, and back.
    static Vector2 pixelToCentered(const Vector2& p, const Vector2& size);
    static Vector2 centeredToPixel(const Vector2& p, const Vector2& size);
};
