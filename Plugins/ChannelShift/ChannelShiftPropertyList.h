#pragma once
// What KX Channel Shift's property list says of it; the plug-in puts these bytes into its ".pipl"
// section and takes its global set-up words from the same values.

#include "runtime/shell/PropertyList.h"

namespace Vantorel::ChannelShift {

inline constexpr PropertyListValues kPropertyListValues{.name = "KX Channel Shift", .matchName = "KX_Channel_Shift"};

} // namespace Vantorel::ChannelShift
