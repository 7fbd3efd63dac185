#pragma once
// The host's integer rectangles as the pre-render widens them.

#include "runtime/shell/HostInterface.h"

// Empty unless left < right and top < bottom.
bool IsEmptyRect(const PF_LRect& rect);

// Widens dst by src in place: an empty dst becomes src whatever src holds; an empty src
// leaves dst unchanged; otherwise dst becomes the bounding box of both.
void UnionLRect(const PF_LRect& src, PF_LRect& dst);
