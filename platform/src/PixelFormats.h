#pragma once

// The pixel formats every device context offers, numbered from 1 as in GDI. The formats
// only describe; rendering goes to framebuffer objects of surfaceless contexts.

#include <windows.h>

namespace kxplatform::detail {

int pixelFormatCount();

// The descriptor of format `index` (1-based, must be in range).
PIXELFORMATDESCRIPTOR describePixelFormat(int index);

// The best match for a request, or 0 when no format can satisfy it.
int choosePixelFormat(const PIXELFORMATDESCRIPTOR& request);

} // namespace kxplatform::detail
