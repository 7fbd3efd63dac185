/*
 * Builds the inputs that the host's tests feed to the code under test and stands in for a
 * plug-in's code. The ELF part lays out an image in memory and names the header offsets, so a test
 * can overwrite one field with put and leave the rest intact. ScratchDirectory turns such bytes
 * into files that vanish with the object. The scripted effect routes each command through one
 * process-wide handler, which a test replaces while the entry point stays the same plain function.
 */
#pragma once

// Pieces the host's tests share: ELF images made to order, a scratch directory, files,
// and an in-process effect whose commands a test scripts.

#include "host/Host.h"
#include "host/Plugin.h"
#include "host/PropertyList.h"
#include "tests/host/PiplWriter.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

namespace kxtest {

// ---- ELF images ----

struct ElfSectionSpec {
    // Goes into the image's name table; the section header stores only its offset there.
    std::string name;
    std::vector<uint8_t> data;
    uint32_t type = 1;  // SHT_PROGBITS
};

// Offsets of the fields the tests corrupt.
inline constexpr std::size_t kElfType = 16;
inline constexpr std::size_t kElfSectionTable = 40;
inline constexpr std::size_t kElfSectionEntrySize = 58;
inline constexpr std::size_t kElfSectionCount = 60;
inline constexpr std::size_t kElfNamesIndex = 62;
inline constexpr std::size_t kSectionHeaderSize = 64;

// Copies the value in the machine's own byte order, so the images come out little-endian only on a
// little-endian machine. Writing past the end grows the vector with zeros, while writing inside it
// overwrites in place.
template <typename T>
void put(std::vector<uint8_t>& bytes, std::size_t offset, T value)
{
    if (bytes.size() < offset + sizeof(T)) {
        bytes.resize(offset + sizeof(T));
    }
    std::memcpy(bytes.data() + offset, &value, sizeof(T));
}

// Unlike put, this never grows anything: offset + sizeof(T) must lie within the vector.
template <typename T>
T get(const std::vector<uint8_t>& bytes, std::size_t offset)
{
    T value;
    std::memcpy(&value, bytes.data() + offset, sizeof(T));
    return value;
}

// A 64-bit little-endian shared object: header, the sections' data, the name table, then the
// section headers (a null one, the given sections, the name table last).
inline std::vector<uint8_t> elfImage(const std::vector<ElfSectionSpec>& sections)
{
    std::vector<uint8_t> bytes(64, 0);
    // The magic number, then 64-bit class, little-endian data and ELF version 1.
    const uint8_t ident[] = {0x7f, 'E', 'L', 'F', 2, 1, 1};
    std::memcpy(bytes.data(), ident, sizeof ident);
    // Type 3 is a shared object; below, machine 62 is x86-64, and 64 at offset 52 is the size of
    // this header.
    put<uint16_t>(bytes, kElfType, 3);
    put<uint16_t>(bytes, 18, 62);
    put<uint32_t>(bytes, 20, 1);
    put<uint16_t>(bytes, 52, 64);

    // Starts with a NUL so that name offset 0, used by the null section, reads as an empty name.
    std::string names(1, '\0');
    std::vector<std::pair<uint64_t, uint32_t>> placed;  // data offset, name offset
    for (const ElfSectionSpec& section : sections) {
        // Both offsets are taken before anything is appended. With one 5-byte section ".pipl",
        // data goes to 64 and its name to 1; the name table then starts at 69, takes 17 bytes and
        // ends at 86, so the header table begins at 88.
        placed.emplace_back(bytes.size(), static_cast<uint32_t>(names.size()));
        names += section.name + '\0';
        bytes.insert(bytes.end(), section.data.begin(), section.data.end());
    }
    const uint32_t namesName = static_cast<uint32_t>(names.size());
    names += std::string(".shstrtab") + '\0';
    const uint64_t namesOffset = bytes.size();
    bytes.insert(bytes.end(), names.begin(), names.end());
    // Section headers hold 64-bit fields, so their table starts on a multiple of 8.
    while (bytes.size() % 8 != 0) {
        bytes.push_back(0);
    }
    const uint64_t table = bytes.size();
    // Appends one header at the current end; fields not written here stay zero. Calls must
    // therefore follow the order of the section indices.
    const auto header = [&](uint32_t name, uint32_t type, uint64_t offset, uint64_t size) {
        const std::size_t at = bytes.size();
        bytes.resize(at + kSectionHeaderSize, 0);
        put<uint32_t>(bytes, at, name);
        put<uint32_t>(bytes, at + 4, type);
        put<uint64_t>(bytes, at + 24, offset);
        put<uint64_t>(bytes, at + 32, size);
    };
    header(0, 0, 0, 0);
    for (std::size_t i = 0; i < sections.size(); ++i) {
        header(placed[i].second, sections[i].type, placed[i].first, sections[i].data.size());
    }
    header(namesName, 3, namesOffset, names.size());
    // Written last, because the table's offset is known only once all data and names are placed.
    // One given section makes 3 headers, with the names at index 2.
    put<uint64_t>(bytes, kElfSectionTable, table);
    put<uint16_t>(bytes, kElfSectionEntrySize, kSectionHeaderSize);
    put<uint16_t>(bytes, kElfSectionCount, static_cast<uint16_t>(sections.size() + 2));
    put<uint16_t>(bytes, kElfNamesIndex, static_cast<uint16_t>(sections.size() + 1));
    return bytes;
}

// Offset of section header `index` in an image made by elfImage.
inline std::size_t sectionHeaderOffset(const std::vector<uint8_t>& image, std::size_t index)
{
    // Index 0 is the null header, so the first given section is index 1. The table offset is read
    // from the image itself; ask for header offsets before corrupting that field.
    return static_cast<std::size_t>(get<uint64_t>(image, kElfSectionTable)) + index * kSectionHeaderSize;
}

// ---- Files ----

class ScratchDirectory {
public:
    ScratchDirectory()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "kxhost-test-XXXXXX").string();
        // mkdtemp replaces the X's in the string's own buffer, which is why the pattern is a
        // modifiable string and becomes the path afterwards.
        if (mkdtemp(pattern.data()) == nullptr) {
            throw std::runtime_error("no scratch directory");
        }
        path_ = pattern;
    }
    ~ScratchDirectory()
    {
        // The error_code overload reports failure without throwing, which a destructor must not
        // do.
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    // A copy would delete the directory while the other object still used it.
    ScratchDirectory(const ScratchDirectory&) = delete;
    ScratchDirectory& operator=(const ScratchDirectory&) = delete;

    const std::filesystem::path& path() const { return path_; }

    std::filesystem::path write(const std::string& name, const std::vector<uint8_t>& bytes) const
    {
        const auto file = path_ / name;
        // The stream is a temporary, closed at the end of this statement, so the file is complete
        // when its path is returned.
        std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                    static_cast<std::streamsize>(bytes.size()));
        return file;
    }
    std::filesystem::path write(const std::string& name, const std::string& text) const
    {
        return write(name, std::vector<uint8_t>(text.begin(), text.end()));
    }

private:
    std::filesystem::path path_;
};

// A file that cannot be opened gives an empty vector, not an exception.
inline std::vector<uint8_t> fileBytes(const std::filesystem::path& path)
{
    std::ifstream stream(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(stream), std::istreambuf_iterator<char>());
}

// ---- A scripted effect ----

using CommandHandler = std::function<PF_Err(PF_Cmd, PF_InData*, PF_OutData*, PF_ParamDef**, void*)>;

// An entry point is a plain function pointer and cannot carry captures, so the handler lives here,
// shared by all source files of the test program.
inline CommandHandler& scriptedHandler()
{
    static CommandHandler handler;
    return handler;
}

// With no handler set, every command succeeds and changes nothing. The handler is called through a
// reference, so it must not replace itself while running.
inline PF_Err scriptedEntry(PF_Cmd command, PF_InData* in, PF_OutData* out, PF_ParamDef* params[], PF_LayerDef*,
                            void* extra)
{
    const CommandHandler& handler = scriptedHandler();
    return handler ? handler(command, in, out, params, extra) : PF_Err_NONE;
}

inline std::shared_ptr<kxhost::Plugin> scriptedPlugin(const EffectListValues& values = {})
{
    return kxhost::Plugin::fromEntry(kxhost::PropertyList::parse(effectList(values).vector()), &scriptedEntry,
                                     "scripted effect");
}

// A host around the scripted effect; the handler is cleared when the test ends.
class ScriptedHostTest : public ::testing::Test {
protected:
    ScriptedHostTest() : host(scriptedPlugin()) {}
    // Runs before the host member is destroyed: a command sent during the host's destruction meets
    // the empty handler, not a lambda whose captured test locals are gone.
    ~ScriptedHostTest() override { scriptedHandler() = nullptr; }

    void script(CommandHandler handler) { scriptedHandler() = std::move(handler); }

    kxhost::Host host;
};

// Gives "" for an empty list, so comparing with "" checks for no violations and prints their text
// if there are some.
inline std::string joined(const std::vector<std::string>& lines)
{
    std::string text;
    for (const std::string& line : lines) {
        text += line + "\n";
    }
    return text;
}

} // namespace kxtest
