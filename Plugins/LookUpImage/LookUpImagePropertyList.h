#pragma once
// What KX Look Up Image's property list says of it; the plug-in puts these bytes into its ".pipl"
// section and takes its global set-up words from the same values.

#include "runtime/shell/PropertyList.h"

namespace Vantorel::LookUpImage {

inline constexpr PropertyListValues kPropertyListValues{.name = "KX Look Up Image", .matchName = "KX_Look_Up_Image"};

} // namespace Vantorel::LookUpImage
