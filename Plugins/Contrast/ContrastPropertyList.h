#pragma once
// What KX Contrast's property list says of it; the plug-in puts these bytes into its ".pipl"
// section and takes its global set-up words from the same values.

#include "runtime/shell/PropertyList.h"

namespace Vantorel::Contrast {

inline constexpr PropertyListValues kPropertyListValues{.name = "KX Contrast", .matchName = "KX_Contrast"};

} // namespace Vantorel::Contrast
