/*
 * Arithmetic, comparison, rotation and segment geometry on pairs of doubles. The named arithmetic
 * methods forward to the operators, and comparisons range from exact (isZero) through a tiny
 * tolerance (equality, isNearlyZero) to a coarse one (isClose), so the choice of test matters.
 * Angle methods convert degrees at their boundary and work in radians inside. The side and turn
 * tests rest on the sign of a cross or dot product, and intersectSegments uses such products to
 * solve for the meeting point.
 */
#include "math/Vector2.h"

#include "math/MathUtil.h"

Vector2::Vector2() : x(0), y(0) {}
Vector2::Vector2(double x_, double y_) : x(x_), y(y_) {}

void Vector2::set(double x_, double y_)
{
    x = x_;
    y = y_;
}

void Vector2::copy(const Vector2& other)
{
    x = other.x;
    y = other.y;
}

Vector2 Vector2::operator+(const Vector2& o) const { return Vector2(x + o.x, y + o.y); }
Vector2 Vector2::operator-(const Vector2& o) const { return Vector2(x - o.x, y - o.y); }
// Multiplies component by component; dot gives the scalar product.
Vector2 Vector2::operator*(const Vector2& o) const { return Vector2(x * o.x, y * o.y); }
// The divisor's components are not checked, so a caller must rule out zeros to get finite results.
Vector2 Vector2::operator/(const Vector2& o) const { return Vector2(x / o.x, y / o.y); }
Vector2 Vector2::operator+(double s) const { return Vector2(x + s, y + s); }
Vector2 Vector2::operator-(double s) const { return Vector2(x - s, y - s); }
Vector2 Vector2::operator*(double s) const { return Vector2(x * s, y * s); }
Vector2 Vector2::operator/(double s) const { return Vector2(x / s, y / s); }

void Vector2::operator+=(const Vector2& o) { x += o.x; y += o.y; }
void Vector2::operator-=(const Vector2& o) { x -= o.x; y -= o.y; }
void Vector2::operator*=(const Vector2& o) { x *= o.x; y *= o.y; }
void Vector2::operator/=(const Vector2& o) { x /= o.x; y /= o.y; }
void Vector2::operator+=(double s) { x += s; y += s; }
void Vector2::operator-=(double s) { x -= s; y -= s; }
void Vector2::operator*=(double s) { x *= s; y *= s; }
// The scalar is taken by value, so v /= v.x divides both components by the original x.
void Vector2::operator/=(double s) { x /= s; y /= s; }
void Vector2::add(const Vector2& o) { *this += o; }
void Vector2::sub(const Vector2& o) { *this -= o; }
void Vector2::multiply(const Vector2& o) { *this *= o; }
void Vector2::divide(const Vector2& o) { *this /= o; }
void Vector2::add(double s) { *this += s; }
void Vector2::sub(double s) { *this -= s; }
void Vector2::multiply(double s) { *this *= s; }
void Vector2::divide(double s) { *this /= s; }

Vector2 Vector2::operator%(const Vector2& o) const
{
    return Vector2(MathUtil::fmod(x, o.x), MathUtil::fmod(y, o.y));
}

Vector2 Vector2::mod(const Vector2& o) const { return *this % o; }
Vector2 Vector2::componentProduct(const Vector2& o) const { return *this * o; }
Vector2 Vector2::negated() const { return Vector2(-x, -y); }

Vector2 Vector2::lerp(const Vector2& a, const Vector2& b, double t)
{
    return Vector2(MathUtil::lerp(a.x, b.x, t), MathUtil::lerp(a.y, b.y, t));
}

// The tolerance is applied to each axis separately, so the accepted region is a square. A NaN
// component fails the test.
bool Vector2::equals(const Vector2& o, double epsilon) const
{
    return MathUtil::abs(o.x - x) <= epsilon && MathUtil::abs(o.y - y) <= epsilon;
}

// With a tolerance, equality does not chain: x values 0, 0.8e-12 and 1.6e-12 match their
// neighbours, but the first and last differ.
bool Vector2::operator==(const Vector2& o) const { return equals(o, 1e-12); }
bool Vector2::operator!=(const Vector2& o) const { return !equals(o, 1e-12); }
bool Vector2::isZero() const { return x == 0.0 && y == 0.0; }
bool Vector2::nearZero(double v) { return -1e-12 < v && v < 1e-12; }
bool Vector2::isNearlyZero() const { return nearZero(x) && nearZero(y); }
bool Vector2::isNotNearlyZero() const { return !isNearlyZero(); }

bool Vector2::isClose(const Vector2& o) const
{
    const Vector2 d = o - *this;
    // Tests a square, not a circle: an offset of (0.2, 0.2) passes although its length is about
    // 0.28.
    return MathUtil::abs(d.x) < 0.25 && MathUtil::abs(d.y) < 0.25;
}

bool Vector2::isWithinDistance(const Vector2& o, double r) const
{
    return isWithinDistance(x, y, o.x, o.y, r);
}

bool Vector2::isWithinDistance(double x1, double y1, double x2, double y2, double r)
{
    // Comparing squares avoids a square root. An offset of (3, 4) with r = 5 compares 25 > 25 and
    // fails, and r = 0 fails even for identical points.
    return r * r > (x2 - x1) * (x2 - x1) + (y2 - y1) * (y2 - y1);
}

double Vector2::dot(const Vector2& o) const { return x * o.x + y * o.y; }
// Positive when o lies counter-clockwise from the receiver: (1, 0) with (0, 1) gives 1.
double Vector2::cross(const Vector2& o) const { return x * o.y - y * o.x; }
double Vector2::cross(double x1, double y1, double x2, double y2) { return x1 * y2 - x2 * y1; }
double Vector2::lengthSquared() const { return x * x + y * y; }
double Vector2::length() const { return MathUtil::sqrt(x * x + y * y); }
double Vector2::distanceTo(const Vector2& o) const { return (*this - o).length(); }

double Vector2::distanceToSquared(const Vector2& o) const
{
    return (x - o.x) * (x - o.x) + (y - o.y) * (y - o.y);
}

double Vector2::slope() const { return y / x; }

void Vector2::setLength(double length_)
{
    // Guards the division by length(). Since y is already zero, setting x is enough.
    if (isZero()) {
        x = length_;
        return;
    }
    // Scaling keeps the direction: (3, 4) set to length 10 uses k = 2 and becomes (6, 8). A
    // negative length reverses it.
    const double k = length_ / length();
    x = x * k;
    y = y * k;
}

void Vector2::normalize() { setLength(1.0); }

double Vector2::normalizeComponents(double& x_, double& y_)
{
    const double len = MathUtil::sqrt(x_ * x_ + y_ * y_);
    // Unlike normalize, a vector this short keeps its components. The caller can recognise that
    // case from the returned length.
    if (len > 1e-12) {
        const double inv = 1.0 / len;
        x_ *= inv;
        y_ *= inv;
    }
    return len;
}

void Vector2::setZero()
{
    y = 0;
    x = 0;
}

void Vector2::clamp(const Vector2& min_, const Vector2& max_)
{
    x = MathUtil::clamp(x, min_.x, max_.x);
    y = MathUtil::clamp(y, min_.y, max_.y);
}

void Vector2::max(const Vector2& o)
{
    x = MathUtil::max(x, o.x);
    y = MathUtil::max(y, o.y);
}

void Vector2::min(const Vector2& o)
{
    x = MathUtil::min(x, o.x);
    y = MathUtil::min(y, o.y);
}

void Vector2::fromArray(const double* array, std::int32_t offset)
{
    // Only null is checked; offset and offset + 1 must both be valid indices.
    if (array == nullptr) {
        return;
    }
    x = array[offset];
    y = array[offset + 1];
}

void Vector2::matchSigns(const Vector2& o)
{
    // Zero counts as not positive, so x = 3 against o.x = 0 becomes -3, while x = -3 stays.
    const bool flipX = (x > 0) != (o.x > 0);
    const bool flipY = (y > 0) != (o.y > 0);
    if (flipX) {
        x = -x;
    }
    if (flipY) {
        y = -y;
    }
}

Vector2 Vector2::projectedOnto(const Vector2& axis) const
{
    // Dividing by the axis's squared length means the axis need not be a unit vector. Projecting
    // (3, 4) onto (2, 0) gives k = 6 / 4 = 1.5 and the result (3, 0).
    const double k = axis.isZero() ? 0.0 : dot(axis) / axis.dot(axis);
    return Vector2(axis.x * k, axis.y * k);
}

Vector2 Vector2::perpendicular() const { return Vector2(-y, x); }
Vector2 Vector2::perpendicularLeft() const { return Vector2(-y, x); }
Vector2 Vector2::perpendicularRight() const { return Vector2(y, -x); }
// Both arguments are evaluated before set stores anything, so the old x is still available for y.
void Vector2::rotate90() { set(-y, x); }

double Vector2::angle() const
{
    if (isZero()) {
        return 0;
    }
    return MathUtil::radToDeg(MathUtil::atan2(y, x));
}

// The cross and dot products share the factor of both lengths, which cancels in atan2, so neither
// vector has to be normalised. From (1, 0) to (0, 2) the arguments are 2 and 0, giving 90.
double Vector2::angleTo(const Vector2& o) const
{
    return MathUtil::radToDeg(MathUtil::atan2(cross(o), dot(o)));
}

void Vector2::setAngle(double degrees)
{
    const double r = MathUtil::degToRad(degrees);
    // The length has to be read before set replaces the components. A zero vector stays zero
    // whatever the angle.
    const double len = length();
    set(MathUtil::cos(r) * len, MathUtil::sin(r) * len);
}

void Vector2::rotate(double degrees)
{
    if (degrees == 0.0) {
        return;
    }
    const double r = MathUtil::degToRad(degrees);
    const double cs = MathUtil::cos(r);
    const double sn = MathUtil::sin(r);
    set(x * cs - y * sn, x * sn + y * cs);
}

void Vector2::rotateAround(double degrees, const Vector2& pivot)
{
    if (degrees == 0.0) {
        return;
    }
    // The pivot may be the receiver itself.
    const Vector2 p = pivot;
    *this -= p;
    // rotate turns about the origin, hence the shift before and after. Turning (2, 1) by 90
    // degrees about (1, 1) goes through (1, 0) and (0, 1) to (1, 2).
    rotate(degrees);
    *this += p;
}

Vector2 Vector2::rotatedAround(double degrees, const Vector2& pivot) const
{
    Vector2 result = *this;
    result.rotateAround(degrees, pivot);
    return result;
}

int Vector2::quadrant() const
{
    if (x >= 0) {
        return y >= 0 ? 1 : 4;
    }
    return y >= 0 ? 2 : 3;
}

namespace {

int signOf(double v)
{
    if (v > 0) {
        return 1;
    }
    return v < 0 ? -1 : 0;
}

} // namespace

// Zero is a sign of its own here. One differing component is enough only when the other is zero in
// both vectors: (1, 0) against (-1, 0) is true, (1, 2) against (-1, 2) is false.
bool Vector2::signsDiffer(const Vector2& o) const
{
    const int sx = signOf(x);
    const int sy = signOf(y);
    const int ox = signOf(o.x);
    const int oy = signOf(o.y);
    const bool xDiffers = sx != ox;
    const bool yDiffers = sy != oy;
    if (xDiffers && yDiffers) {
        return true;
    }
    if (xDiffers) {
        return sy == 0 && oy == 0;
    }
    if (yDiffers) {
        return sx == 0 && ox == 0;
    }
    return false;
}

bool Vector2::pointsToward(const Vector2& a, const Vector2& b) const
{
    // This is the dot product of the receiver with a - b, written out. A perpendicular receiver
    // gives 0 and so does not point toward a.
    return ((a.x * x - b.x * x) + a.y * y) - b.y * y > 0;
}

bool Vector2::orient(const Vector2& a, const Vector2& b, bool away)
{
    const bool toward = pointsToward(a, b);
    // Equal flags mean the direction is the unwanted one. With a = (5, 0), b = (0, 0) and away
    // set, (1, 0) points toward a and becomes (-1, 0). With away false, a perpendicular receiver
    // is negated too.
    if (away == toward) {
        set(-x, -y);
        return true;
    }
    return false;
}

double Vector2::orientation(const Vector2& a, const Vector2& b, const Vector2& c)
{
    // The value is twice the signed area of the triangle: (0, 0), (1, 0), (0, 1) gives 1, and
    // collinear points give 0.
    return (b.x - a.x) * (c.y - a.y) - (c.x - a.x) * (b.y - a.y);
}

bool Vector2::onOppositeSides(const Vector2& a, const Vector2& b, const Vector2& p, const Vector2& q)
{
    return (orientation(a, b, p) > 0) != (orientation(a, b, q) > 0);
}

bool Vector2::isParallel(const Vector2& o) const
{
    // The cross product grows with both lengths, so the tolerance does as well; the test then
    // bounds the sine of the angle between them. Using <= lets a zero vector pass as 0 <= 0.
    const double tol = MathUtil::sqrt((x * x + y * y) * (o.x * o.x + o.y * o.y)) * 1e-12;
    return MathUtil::abs(x * o.y - y * o.x) <= tol;
}

bool Vector2::isPerpendicularToMirror(const Vector2& o) const
{
    const double tol = MathUtil::sqrt((x * x + y * y) * (o.x * o.x + o.y * o.y)) * 1e-12;
    return MathUtil::abs(x * o.x + (-y) * o.y) <= tol;
}

// Solves p1 + ta * (p2 - p1) = p3 + ub * (p4 - p3) by cross products. For (0, 0)-(4, 0) and (1,
// -1)-(1, 1), denom is 8, numA 2 and numB 4, so ta is 0.25, ub is 0.5 and the point is (1, 0).
SegmentIntersection Vector2::intersectSegments(const Vector2& p1, const Vector2& p2,
                                               const Vector2& p3, const Vector2& p4, Vector2& out,
                                               double* t, double* u)
{
    const double denom = (p4.y - p3.y) * (p2.x - p1.x) - (p4.x - p3.x) * (p2.y - p1.y);
    const double numA = (p4.x - p3.x) * (p1.y - p3.y) - (p4.y - p3.y) * (p1.x - p3.x);
    const double numB = (p2.x - p1.x) * (p1.y - p3.y) - (p2.y - p1.y) * (p1.x - p3.x);

    // Has to precede the parallel test, since denom is near zero in both cases. There is no single
    // meeting point, so out gets the midpoint of the first segment.
    if (nearZero(numA) && nearZero(numB) && nearZero(denom)) {
        out = Vector2((p1.x + p2.x) * 0.5, (p1.y + p2.y) * 0.5);
        return SegmentIntersection::Coincident;
    }
    if (nearZero(denom)) {
        out = Vector2(0, 0);
        return SegmentIntersection::Parallel;
    }

    const double ta = numA / denom;
    const double ub = numB / denom;
    // out may be one of the points, so it is written after they are read.
    const Vector2 point(p1.x + ta * (p2.x - p1.x), p1.y + ta * (p2.y - p1.y));
    if (t != nullptr) {
        *t = ta;
    }
    if (u != nullptr) {
        *u = ub;
    }
    out = point;

    // Parameters of exactly 0 and 1 count as on the segment, so touching at an endpoint is an
    // intersection. By now out holds the lines' meeting point even if it lies outside the
    // segments.
    const bool outA = ta < 0 || ta > 1;
    const bool outB = ub < 0 || ub > 1;
    if (outA && outB) {
        return SegmentIntersection::OutsideBoth;
    }
    if (outA) {
        return SegmentIntersection::OutsideFirst;
    }
    if (outB) {
        return SegmentIntersection::OutsideSecond;
    }
    return SegmentIntersection::Intersecting;
}

Vector2 Vector2::pixelToCentered(const Vector2& p, const Vector2& size)
{
    // Halving size gives the centre, and subtracting p.y flips the axis. With size (200, 100), the
    // corner (0, 0) becomes (-100, 50).
    return Vector2(p.x - size.x * 0.5, size.y * 0.5 - p.y);
}

Vector2 Vector2::centeredToPixel(const Vector2& p, const Vector2& size)
{
    // The y formula matches the one in pixelToCentered because flipping about the same centre line
    // twice restores the value: 50 - 50 = 0.
    return Vector2(p.x + size.x * 0.5, size.y * 0.5 - p.y);
}
