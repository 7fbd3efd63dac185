#pragma once

// Between PNG images (straight RGBA, 16-bit samples) and host worlds (straight ARGB in the
// host's three depths): what the tool reads frames from and writes them to.
//
// - 8-bit channels are the image's 8-bit levels; 16-bit channels scale 0..65535 to the
//   host's 0..32768; float channels are 0..1. Every step rounds to the nearest level.
// - imageFromWorld writes 8-bit images from 8-bit worlds and 16-bit images otherwise;
//   float values outside 0..1 are clamped (NaN as 0).
// - readWorld and writeWorld convert the same way straight between a file and a world, a
//   row at a time, so a frame is never held twice. readWorld refuses a picture whose world
//   would take more than `maxBytes` before any of it is allocated.

#include "host/PngImage.h"
#include "host/World.h"

namespace kxhost {

World worldFromImage(const PngImage& image, PixelDepth depth);
PngImage imageFromWorld(const World& world);

World readWorld(const std::string& path, PixelDepth depth, std::uint64_t maxBytes);
void writeWorld(const World& world, const std::string& path);

} // namespace kxhost
