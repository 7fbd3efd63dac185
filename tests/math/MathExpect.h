/*
 * Compares matrices, vectors and quaternions component by component against one absolute tolerance
 * and returns a GoogleTest result that carries the values on failure. The comparisons share one
 * scalar check, so they treat NaN and the tolerance limit alike.
 */
#pragma once

// Tolerance comparisons for the matrix and quaternion tests, naming the
// first component that is off.

#include <gtest/gtest.h>

#include <cmath>
#include <iomanip>
#include <sstream>

#include "math/Matrix4.h"
#include "math/Quaternion.h"
#include "math/Vector3.h"

namespace mathexpect {

// The limit is inclusive, and a tolerance of 0 asks for equal values, though 0.0 still matches
// -0.0. NaN on either side fails, and so do two equal infinities, because their difference is NaN.
inline bool near(double a, double b, double tol) { return std::abs(a - b) <= tol; }

inline ::testing::AssertionResult matricesNear(const Matrix4& actual, const Matrix4& expected, double tol) {
    // Stops at the first mismatch. The index counts storage positions, which run down the columns,
    // so e[12] is row 0 of the last column.
    for (int i = 0; i < 16; ++i) {
        if (!near(actual.e[i], expected.e[i], tol)) {
            return ::testing::AssertionFailure() << std::setprecision(17) << "e[" << i << "] is " << actual.e[i]
                                                 << ", expected " << expected.e[i] << " within " << tol;
        }
    }
    return ::testing::AssertionSuccess();
}

inline ::testing::AssertionResult vectorsNear(const Vector3& actual, const Vector3& expected, double tol) {
    if (near(actual.x, expected.x, tol) && near(actual.y, expected.y, tol) && near(actual.z, expected.z, tol)) {
        return ::testing::AssertionSuccess();
    }
    return ::testing::AssertionFailure() << std::setprecision(17) << "(" << actual.x << ", " << actual.y << ", "
                                         << actual.z << "), expected (" << expected.x << ", " << expected.y << ", "
                                         << expected.z << ") within " << tol;
}

inline ::testing::AssertionResult quaternionsNear(const Quaternion& actual, const Quaternion& expected, double tol) {
    if (near(actual.x, expected.x, tol) && near(actual.y, expected.y, tol) && near(actual.z, expected.z, tol) &&
        near(actual.w, expected.w, tol)) {
        return ::testing::AssertionSuccess();
    }
    return ::testing::AssertionFailure() << std::setprecision(17) << "(" << actual.x << ", " << actual.y << ", "
                                         << actual.z << ", " << actual.w << "), expected (" << expected.x << ", "
                                         << expected.y << ", " << expected.z << ", " << expected.w << ") within "
                                         << tol;
}

// q and -q are the same rotation.
inline ::testing::AssertionResult sameRotation(const Quaternion& actual, const Quaternion& expected, double tol) {
    if (quaternionsNear(actual, expected, tol)) return ::testing::AssertionSuccess();
    // When both signs fail, the message comes from this second comparison and therefore prints the
    // expected quaternion negated.
    return quaternionsNear(actual, Quaternion(-expected.x, -expected.y, -expected.z, -expected.w), tol);
}

}  // namespace mathexpect
