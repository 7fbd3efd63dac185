#pragma once
// What KX Gamma's property list says of it; the plug-in puts these bytes into its ".pipl"
// section and takes its global set-up words from the same values.

#include "runtime/shell/PropertyList.h"

namespace Vantorel::Gamma {

inline constexpr PropertyListValues kPropertyListValues{.name = "KX Gamma", .matchName = "KX_Gamma"};

} // namespace Vantorel::Gamma
