#pragma once
// What KX Vignette's property list says of it; the plug-in puts these bytes into its ".pipl"
// section and takes its global set-up words from the same values.

#include "runtime/shell/PropertyList.h"

namespace Vantorel::Vignette {

inline constexpr PropertyListValues kPropertyListValues{.name = "KX Vignette", .matchName = "KX_Vignette"};

} // namespace Vantorel::Vignette
