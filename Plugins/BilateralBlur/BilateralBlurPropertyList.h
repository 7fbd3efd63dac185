#pragma once
// What KX Bilateral Blur's property list says of it; the plug-in puts these bytes into its ".pipl"
// section and takes its global set-up words from the same values.

#include "runtime/shell/PropertyList.h"

namespace Vantorel::BilateralBlur {

inline constexpr PropertyListValues kPropertyListValues{.name = "KX Bilateral Blur", .matchName = "KX_Bilateral_Blur"};

} // namespace Vantorel::BilateralBlur
