#pragma once

// Reads one named section out of an ELF64 little-endian shared library without loading it.
//
// Every offset and size taken from the file is checked against the file's length before
// use, so a truncated or hostile file is reported, never read past. Failures throw
// PluginError with a sentence that starts with the file's label.

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kxhost {

// Largest file the host reads whole to find a section.
inline constexpr std::uintmax_t kMaxPluginFileSize = std::uintmax_t{1} << 30;

std::vector<std::uint8_t> readFileBytes(const std::filesystem::path& path);

// The bytes of section `name` of the ELF image `file`; `label` names it in messages.
std::vector<std::uint8_t> elfSection(std::span<const std::uint8_t> file, std::string_view name,
                                     const std::string& label);

std::vector<std::uint8_t> readElfSection(const std::filesystem::path& path, std::string_view name);

} // namespace kxhost
