#pragma once
// What KX Hue And Saturation's property list says of it; the plug-in puts these bytes into its ".pipl"
// section and takes its global set-up words from the same values.

#include "runtime/shell/PropertyList.h"

namespace Vantorel::HueAndSaturation {

inline constexpr PropertyListValues kPropertyListValues{.name = "KX Hue And Saturation", .matchName = "KX_Hue_And_Saturation"};

} // namespace Vantorel::HueAndSaturation
