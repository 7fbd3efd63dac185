/*
 * Runs IsEmptyRect and UnionLRect over tables of literal rectangles, one loop per table.
 * UnionLRect returns its result through its second argument, so that argument is what sameRect
 * compares with the expected value. text only serves the failure messages.
 */
#include "runtime/shell/Rect.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

namespace {

bool sameRect(const PF_LRect& a, const PF_LRect& b) {
  return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

std::string text(const PF_LRect& r) {
  return "{" + std::to_string(r.left) + ", " + std::to_string(r.top) + ", " + std::to_string(r.right) + ", " +
         std::to_string(r.bottom) + "}";
}

TEST(ShellRectTest, EmptyUnlessLeftBelowRightAndTopBelowBottom) {
  struct Case {
    PF_LRect rect;
    bool empty;
  };
  // A rectangle is empty as soon as one axis fails: {5, 0, 4, 10} is 10 high, but left 5 is not
  // below right 4. The last case is 2^32 - 1 wide, which does not fit in int32_t, so a test for
  // emptiness by subtraction would overflow there.
  const std::vector<Case> cases = {
      {{0, 0, 1, 1}, false},     {{-5, -5, 5, 5}, false},  {{0, 0, 0, 0}, true},    {{3, 0, 3, 10}, true},
      {{0, 3, 10, 3}, true},     {{5, 0, 4, 10}, true},    {{0, 5, 10, 4}, true},   {{10, 10, 0, 0}, true},
      {{INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX}, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(IsEmptyRect(c.rect), c.empty) << text(c.rect);
  }
}

TEST(ShellRectTest, UnionRules) {
  struct Case {
    const char* what;
    PF_LRect src;
    PF_LRect dst;
    PF_LRect expected;
  };
  const std::vector<Case> cases = {
      {"empty dst takes src", {1, 2, 30, 40}, {0, 0, 0, 0}, {1, 2, 30, 40}},
      {"empty dst takes even an empty src", {7, 8, 7, 2}, {5, 5, 5, 5}, {7, 8, 7, 2}},
      {"inverted dst counts as empty", {1, 2, 3, 4}, {50, 50, 10, 10}, {1, 2, 3, 4}},
      {"empty src leaves dst although its sides lie outside", {-100, -100, -100, 500}, {0, 0, 10, 10}, {0, 0, 10, 10}},
      {"src with left equal to right is empty", {-9, -9, -9, 99}, {0, 0, 10, 10}, {0, 0, 10, 10}},
      {"bounding box", {-5, 2, 8, 30}, {0, 0, 10, 10}, {-5, 0, 10, 30}},
      {"src inside dst", {2, 2, 4, 4}, {0, 0, 10, 10}, {0, 0, 10, 10}},
      {"disjoint", {20, 20, 30, 30}, {0, 0, 10, 10}, {0, 0, 30, 30}},
  };
  for (const Case& c : cases) {
    // The union overwrites dst, and the table is const, so each case works on a copy.
    PF_LRect dst = c.dst;
    UnionLRect(c.src, dst);
    EXPECT_TRUE(sameRect(dst, c.expected)) << c.what << ": got " << text(dst) << ", expected " << text(c.expected);
  }
}

}  // namespace
