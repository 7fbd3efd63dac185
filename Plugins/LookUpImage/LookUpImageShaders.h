#pragma once

// The fragment programs of KX Look Up Image: the two table layouts share one text that
// differs only in four numbers; without a table the frame is copied.

#include <string>

namespace Vantorel::LookUpImage {

// The numbers, as GLSL literals, that set one table layout apart from the other.
struct TableLayout {
    const char* lastLevel;     // levels - 1
    const char* tilesPerSide;
    const char* tileSpan;      // 1 / tiles per side
    const char* imageSide;     // pixels
};

inline constexpr TableLayout kTable8x8{"63.0", "8.0", "0.125", "512.0"};
inline constexpr TableLayout kTable4x4{"15.0", "4.0", "0.25", "64.0"};

std::string tableFragmentSource(const TableLayout& layout);
extern const char kCopyFragmentSource[];

// 0: no table, 1: 8 by 8 tiles, 2: 4 by 4 tiles.
std::string fragmentSourceFor(int lookUpType);

} // namespace Vantorel::LookUpImage
