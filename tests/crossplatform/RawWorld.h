#pragma once

// Host worlds as plain files, so that frames rendered on two systems can be compared byte
// for byte without an image library on either: a text line "KXWORLD <width> <height> <bits>"
// then the packed rows, row 0 first, pixels as the host holds them (ARGB, 8- or 16-bit
// integers or 32-bit floats, little-endian).
//
// Failures throw std::runtime_error with a sentence naming the file.

#include "host/World.h"

#include <string>

namespace kxcross {

void writeRawWorld(const kxhost::World& world, const std::string& path);
kxhost::World readRawWorld(const std::string& path);

} // namespace kxcross
