/*
 * Combines integer rectangles, testing emptiness before any min or max so the coordinates of an
 * empty box never stretch a box that has area.
 */
#include "runtime/shell/Rect.h"

#include <algorithm>

bool IsEmptyRect(const PF_LRect& rect) { return !(rect.left < rect.right && rect.top < rect.bottom); }

void UnionLRect(const PF_LRect& src, PF_LRect& dst) {
  if (IsEmptyRect(dst)) {
    dst = src;
  } else if (!IsEmptyRect(src)) {
    dst.left = std::min(dst.left, src.left);
    dst.top = std::min(dst.top, src.top);
    dst.right = std::max(dst.right, src.right);
    dst.bottom = std::max(dst.bottom, src.bottom);
  }
}
