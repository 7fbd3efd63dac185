#pragma once
// What KX Gaussian Blur's property list says of it; the plug-in puts these bytes into its ".pipl"
// section and takes its global set-up words from the same values.

#include "runtime/shell/PropertyList.h"

namespace Vantorel::GaussianBlur {

inline constexpr PropertyListValues kPropertyListValues{.name = "KX Gaussian Blur", .matchName = "KX_Gaussian_Blur"};

} // namespace Vantorel::GaussianBlur
