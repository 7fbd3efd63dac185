#pragma once
// What KX Super Glitch's property list says of it; the plug-in puts these bytes into its ".pipl"
// section and takes its global set-up words from the same values.

#include "runtime/shell/PropertyList.h"

namespace Vantorel::SuperGlitch {

// Wide time input, custom UI and deep colour aware; smart render and float colour aware.
inline constexpr GlobalFlags kGlobalFlags{0x80001, 0x2008002, 0x1400};

inline constexpr PropertyListValues kPropertyListValues{
    .name = "KX Super Glitch", .matchName = "KX_Super_Glitch", .specVersionMinor = 14, .flags = kGlobalFlags};

} // namespace Vantorel::SuperGlitch
