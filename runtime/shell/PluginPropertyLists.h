#pragma once
// The property lists of the nine plug-ins: one row each, the only place their PiPL values
// are written down. A plug-in puts its row into its ".pipl" section and takes the flag words
// of its descriptor from the same row:
//
//   [[gnu::section(".pipl"), gnu::used]] constexpr auto kPropertyList =
//       Vantorel::pluginPropertyListBytes<Vantorel::PluginRow::Gamma>();
//   ... .flags = Vantorel::pluginPropertyList(Vantorel::PluginRow::Gamma).flags, ...

#include "runtime/shell/PropertyList.h"

namespace Vantorel {

enum class PluginRow : std::size_t {
  GaussianBlur,
  LookUpImage,
  HueAndSaturation,
  Contrast,
  Vignette,
  Gamma,
  BilateralBlur,
  ChannelShift,
  SuperGlitch,
};

struct PluginPropertyList {
  std::string_view plugin;  // file name without extension
  PropertyListValues values;
};

// Wide time input, custom UI and deep colour aware; smart render and float colour aware.
inline constexpr GlobalFlags kSuperGlitchFlags{0x80001, 0x2008002, 0x1400};

inline constexpr std::array<PluginPropertyList, 9> kPluginPropertyLists = {{
    {"KXGaussianBlur", {.name = "KX Gaussian Blur", .matchName = "KX_Gaussian_Blur"}},
    {"KXLookUpImage", {.name = "KX Look Up Image", .matchName = "KX_Look_Up_Image"}},
    {"KXHueAndSaturation", {.name = "KX Hue And Saturation", .matchName = "KX_Hue_And_Saturation"}},
    {"KXContrast", {.name = "KX Contrast", .matchName = "KX_Contrast"}},
    {"KXVignette", {.name = "KX Vignette", .matchName = "KX_Vignette"}},
    {"KXGamma", {.name = "KX Gamma", .matchName = "KX_Gamma"}},
    {"KXBilateralBlur", {.name = "KX Bilateral Blur", .matchName = "KX_Bilateral_Blur"}},
    {"KXChannelShift", {.name = "KX Channel Shift", .matchName = "KX_Channel_Shift"}},
    {"KXSuperGlitch",
     {.name = "KX Super Glitch", .matchName = "KX_Super_Glitch", .specVersionMinor = 14, .flags = kSuperGlitchFlags}},
}};

constexpr const PropertyListValues& pluginPropertyList(PluginRow row) {
  return kPluginPropertyLists[static_cast<std::size_t>(row)].values;
}

template <PluginRow Row>
constexpr auto pluginPropertyListBytes() {
  constexpr const PropertyListValues& values = pluginPropertyList(Row);
  return buildPropertyList<pipl::sizeOf(values)>(values);
}

}  // namespace Vantorel
