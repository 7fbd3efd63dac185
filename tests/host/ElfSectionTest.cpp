/*
 * Checks the search for a named section in ELF bytes, on images built in memory, on a real library
 * and on files that can't be read. The damaged cases each start from a new goodImage and change
 * one thing in it, and sectionError turns the resulting PluginError into text to compare. The byte
 * positions they change follow the 64-bit ELF layout, so they depend on the order of the sections
 * in goodImage.
 */
#include "host/ElfSection.h"
#include "host/HostError.h"
#include "runtime/shell/HostInterface.h"
#include "tests/host/HostTestSupport.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

using kxhost::PluginError;
using kxtest::elfImage;
using kxtest::put;

// The bytes all differ, so a read that is shifted or too short can't compare equal.
const std::vector<uint8_t> kPipl = {1, 2, 3, 4, 5, 6, 7};

std::vector<uint8_t> goodImage()
{
    // ELF reserves section header 0, so .text is 1, .pipl is 2 and .data is 3; the table of
    // section names follows as 4. The broken images below use these indexes.
    return elfImage({{".text", {0x90, 0x90, 0xc3}}, {".pipl", kPipl}, {".data", {9, 9}}});
}

std::string sectionError(const std::vector<uint8_t>& image)
{
    // Only PluginError is caught, so an exception of another type fails the test. The text for no
    // error matches none of the expected messages.
    try {
        kxhost::elfSection(image, ".pipl", "probe.aex");
    } catch (const PluginError& error) {
        return error.what();
    }
    return "(no error)";
}

TEST(ElfSectionTest, FindsTheNamedSectionAmongOthers)
{
    EXPECT_EQ(kxhost::elfSection(goodImage(), ".pipl", "probe.aex"), kPipl);
    EXPECT_EQ(kxhost::elfSection(goodImage(), ".data", "probe.aex"), (std::vector<uint8_t>{9, 9}));
}

TEST(ElfSectionTest, ReadsTheSectionOfARealLibrary)
{
    const auto section = kxhost::readElfSection(KX_HOST_PROBE, ".pipl");
    // The expected bytes are built from the values the probe library declares, so a change to its
    // name or flags has to be made here too.
    kxtest::EffectListValues probe = kxtest::effectValues("KX Host Probe", "KX_Host_Probe");
    probe.outFlags = PF_OutFlag_DEEP_COLOR_AWARE;
    probe.outFlags2 = PF_OutFlag2_SUPPORTS_SMART_RENDER | PF_OutFlag2_FLOAT_COLOR_AWARE;
    EXPECT_EQ(section, kxtest::effectList(probe).vector());
}

// One way to damage a good image: a label for failure output, the edit made in place, and a part
// of the message it must lead to.
struct BrokenImage {
    const char* what;
    std::function<void(std::vector<uint8_t>&)> breakIt;
    const char* message;
};

TEST(ElfSectionTest, RejectsBrokenImagesWithoutReadingPastThem)
{
    // Within a section header, offset 0 holds the name, 4 the type, 24 the file offset and 32 the
    // size. A data offset of image.size() - 2 leaves two bytes for the seven of .pipl. A size of
    // ~0 makes offset plus size wrap round to offset - 1, which a plain check of the sum would
    // accept. Type 8 is a section that takes no space in the file.
    const std::vector<BrokenImage> cases = {
        {"empty file", [](auto& image) { image.clear(); }, "is not an ELF file"},
        {"text file", [](auto& image) { image.assign({'h', 'e', 'l', 'l', 'o'}); }, "is not an ELF file"},
        {"cut inside the header", [](auto& image) { image.resize(40); }, "ends inside its ELF header"},
        {"32-bit", [](auto& image) { image[4] = 1; }, "is not a 64-bit ELF file"},
        {"big-endian", [](auto& image) { image[5] = 2; }, "is not a little-endian ELF file"},
        {"executable", [](auto& image) { put<uint16_t>(image, kxtest::kElfType, 2); }, "is not an ELF shared library"},
        {"no section headers", [](auto& image) { put<uint64_t>(image, kxtest::kElfSectionTable, 0); },
         "has no section headers"},
        {"odd header size", [](auto& image) { put<uint16_t>(image, kxtest::kElfSectionEntrySize, 40); },
         "section headers of 40 bytes"},
        {"headers cut off", [](auto& image) { image.erase(image.end() - 10, image.end()); }, "is truncated"},
        {"header table far away", [](auto& image) { put<uint64_t>(image, kxtest::kElfSectionTable, 1ull << 62); },
         "is truncated"},
        {"count past the end", [](auto& image) { put<uint16_t>(image, kxtest::kElfSectionCount, 2000); },
         "is truncated"},
        {"no name table", [](auto& image) { put<uint16_t>(image, kxtest::kElfNamesIndex, 0); },
         "has no table of section names"},
        {"name table past the end",
         [](auto& image) { put<uint64_t>(image, kxtest::sectionHeaderOffset(image, 4) + 32, 1ull << 40); },
         "table of section names ends past the end"},
        {"name outside the table",
         [](auto& image) { put<uint32_t>(image, kxtest::sectionHeaderOffset(image, 2), 5000); },
         "name lies outside"},
        {"section data past the end",
         [](auto& image) { put<uint64_t>(image, kxtest::sectionHeaderOffset(image, 2) + 24, image.size() - 2); },
         "section ends past the end of the file"},
        {"section size overflowing",
         [](auto& image) { put<uint64_t>(image, kxtest::sectionHeaderOffset(image, 2) + 32, ~0ull); },
         "section ends past the end of the file"},
        {"section without file data",
         [](auto& image) { put<uint32_t>(image, kxtest::sectionHeaderOffset(image, 2) + 4, 8); },
         "holds no data in the file"},
    };
    for (const BrokenImage& broken : cases) {
        std::vector<uint8_t> image = goodImage();
        broken.breakIt(image);
        const std::string message = sectionError(image);
        EXPECT_NE(message.find(broken.message), std::string::npos) << broken.what << ": " << message;
        // rfind from position 0 can match only at the start, so this tests for a prefix.
        EXPECT_EQ(message.rfind("probe.aex ", 0), 0u) << broken.what << ": the message names the file: " << message;
    }
}

TEST(ElfSectionTest, ReportsALibraryWithoutTheSection)
{
    // The image itself is valid, so the message is about the absent section and not about damage.
    const auto image = elfImage({{".text", {0xc3}}});
    EXPECT_EQ(sectionError(image), "probe.aex has no .pipl section.");
}

TEST(ElfSectionTest, ReportsFilesThatCannotBeRead)
{
    const kxtest::ScratchDirectory scratch;
    const auto expectError = [](const std::filesystem::path& path, const std::string& message) {
        try {
            kxhost::readElfSection(path, ".pipl");
            // Reached only if nothing was thrown; without it a successful read would pass
            // unnoticed.
            ADD_FAILURE() << path << " was read";
        } catch (const PluginError& error) {
            EXPECT_EQ(error.what(), path.string() + message);
        }
    };
    expectError(scratch.path() / "missing.aex", " does not exist.");
    // The directory exists, so it has to be told apart from a missing file.
    expectError(scratch.path(), " is not a file.");
    expectError(scratch.write("notes.aex", std::string("just text")), " is not an ELF file.");
}

} // namespace
