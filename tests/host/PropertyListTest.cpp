/*
 * Checks how PropertyList::parse turns the bytes of a plug-in's property list into values, and how
 * it refuses bytes that break the format. Good input comes from PiplWriter, as a full
 * twelve-property effect or built up by hand. Bad input is mostly a valid list with one byte or
 * property changed, run from a table through parseError, which gives the error text to search.
 * Several offsets and numbers in that table depend on the exact layout of the Gaussian list, so a
 * change to its names or properties moves them.
 */
#include "host/PropertyList.h"
#include "tests/host/PiplWriter.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

using kxhost::PropertyList;
using kxhost::PropertyListError;
using kxtest::PiplWriter;

std::vector<uint8_t> gaussianList()
{
    return kxtest::effectList(kxtest::effectValues("KX Gaussian Blur", "KX_Gaussian_Blur")).vector();
}

// Returns the text of the error that parse throws. A list accepted by mistake gives "(no error)",
// which matches no expected message, so its case fails.
std::string parseError(const std::vector<uint8_t>& bytes)
{
    try {
        PropertyList::parse(bytes);
    } catch (const PropertyListError& error) {
        return error.what();
    }
    return "(no error)";
}

TEST(PropertyListTest, DecodesAnEffectsList)
{
    const PropertyList list = PropertyList::parse(gaussianList());
    EXPECT_EQ(list.properties().size(), 12u);
    EXPECT_EQ(list.name(), "KX Gaussian Blur");
    EXPECT_EQ(list.category(), "Orvane");
    EXPECT_EQ(list.entryPoint(), "EntryPointFunc");
    EXPECT_EQ(list.matchName(), "KX_Gaussian_Blur");
    EXPECT_EQ(list.version(), 0x80001u);
    EXPECT_EQ(list.versionText(), "1.0 (build 1)");
    EXPECT_EQ(list.globalFlags(), 0u);
    EXPECT_EQ(list.globalFlags2(), 0x400u);
    const std::vector<std::string> expected = {
        "kind  'eFKT'",
        "name  \"KX Gaussian Blur\"",
        "catg  \"Orvane\"",
        "8664  \"EntryPointFunc\"",
        "ePVR  2.0",
        "eSVR  13.15",
        "eVER  0x00080001, version 1.0 (build 1)",
        "eINF  0x0000",
        "eGLO  0x00000000",
        "eGL2  0x00000400",
        "aeFL  0x00000008",
        "eMNA  \"KX_Gaussian_Blur\"",
    };
    EXPECT_EQ(list.describe(), expected);
}

TEST(PropertyListTest, PackedVersionsSpellTheirParts)
{
    EXPECT_EQ(kxhost::packedVersionText(0x80001), "1.0 (build 1)");
    // Major starts at bit 19, minor at bit 15, the third part at bit 11, and the build fills the
    // lowest bits. A third part of zero is not printed.
    EXPECT_EQ(kxhost::packedVersionText((3u << 19) | (2u << 15) | (1u << 11) | 7u), "3.2.1 (build 7)");
    // The major number is split: its low three bits start at bit 19 and the rest at bit 26. Bit 26
    // thus counts 8 and bit 19 counts 1, which gives 9.
    EXPECT_EQ(kxhost::packedVersionText((1u << 26) | (1u << 19)), "9.0 (build 0)");
}

TEST(PropertyListTest, KeepsUnknownPropertiesAndNeedsOnlyKindNameAndEntry)
{
    PiplWriter writer(4);
    writer.codeProperty("kind", "eFKT").textProperty("name", "Bare").entryProperty("8664", "Go", 4);
    // The length of 3 leaves out the zero that pads the data to four bytes, so the dump shows only
    // 61 62 63.
    writer.header("zzzz", 3);
    writer.chars("abc");
    writer.zeros(1);
    const PropertyList list = PropertyList::parse(writer.vector());
    EXPECT_EQ(list.name(), "Bare");
    EXPECT_EQ(list.entryPoint(), "Go");
    EXPECT_EQ(list.category(), "");
    EXPECT_EQ(list.versionText(), "-");
    EXPECT_EQ(list.describe().back(), "zzzz  3 bytes: 61 62 63");
}

// One rejection case. `bytes` is a function, so a list is built only when its turn comes;
// `message` is just a part of the error text.
struct BrokenList {
    const char* what;
    std::function<std::vector<uint8_t>()> bytes;
    const char* message;
};

// A list whose properties are written by `fill` after a header declaring `count`.
std::vector<uint8_t> listOf(uint32_t count, const std::function<void(PiplWriter&)>& fill)
{
    PiplWriter writer(count);
    fill(writer);
    return writer.vector();
}

// Writes the three properties a list cannot do without. They take indexes 0 to 2, so a property
// added after them is number 3 and the declared count has to be 4.
void minimal(PiplWriter& writer)
{
    writer.codeProperty("kind", "eFKT").textProperty("name", "X").entryProperty("8664", "Go", 4);
}

TEST(PropertyListTest, RejectsMalformedLists)
{
    const std::vector<BrokenList> cases = {
        {"shorter than the header", [] { return std::vector<uint8_t>{1, 0, 0}; }, "shorter than its 10-byte header"},
        {"wrong first word",
         [] {
             auto bytes = gaussianList();
             bytes[0] = 2;
             return bytes;
         },
         "starts with 2, not 1"},
        {"wrong list version",
         [] {
             auto bytes = gaussianList();
             bytes[2] = 1;
             return bytes;
         },
         "has version 1, not 0"},
        {"count larger than the properties",
         [] {
             auto bytes = gaussianList();
             // The count is little-endian from byte 6. Indexes start at 0, so the twelve real
             // properties end at 11 and the first missing one is 12.
             bytes[6] = 13;
             return bytes;
         },
         "property 12 of 13 starts past the end"},
        {"count far too large",
         [] {
             auto bytes = gaussianList();
             // Sets the top byte, making the count 0x7F00000C. The properties take 288 bytes and
             // each needs at least a 16-byte header, so 288 / 16 = 18 is the most that fit.
             bytes[9] = 0x7f;
             return bytes;
         },
         "but has room for at most 18"},
        {"count smaller than the properties",
         [] {
             auto bytes = gaussianList();
             // The last property, eMNA, is left over: a 16-byte header, then a length byte and 16
             // characters padded from 17 to 20, which makes 36.
             bytes[6] = 11;
             return bytes;
         },
         "has 36 bytes after its 11 declared properties; its count is wrong"},
        {"trailing bytes",
         [] {
             auto bytes = gaussianList();
             bytes.insert(bytes.end(), 4, 0);
             return bytes;
         },
         "has 4 bytes after its 12 declared properties"},
        {"length running past the end",
         [] {
             return listOf(4, [](PiplWriter& w) {
                 minimal(w);
                 w.header("zzzz", 200);
                 w.zeros(8);
             });
         },
         "property 3 ('zzzz') declares 200 data bytes, which run past the end"},
        {"length overflowing when padded",
         [] {
             return listOf(4, [](PiplWriter& w) {
                 minimal(w);
                 // Rounded up to a multiple of four in 32 bits, this length would wrap to 0 and
                 // seem to fit, so the bounds check must not rest on such a sum.
                 w.header("zzzz", 0xFFFFFFFF);
             });
         },
         "declares 4294967295 data bytes"},
        {"padding cut off at the end",
         [] {
             auto bytes = listOf(4, [](PiplWriter& w) {
                 minimal(w);
                 w.halfProperty("eINF", 0);
             });
             // Cuts off the two padding bytes and leaves both data bytes. The padded length has to
             // fit, even for the last property.
             bytes.resize(bytes.size() - 2);
             return bytes;
         },
         "declares 2 data bytes, which run past the end"},
        {"foreign vendor",
         [] {
             return listOf(4, [](PiplWriter& w) {
                 minimal(w);
                 w.header("zzzz", 0, "ABCD");
             });
         },
         "has vendor 'ABCD', not '8BIM'"},
        {"text longer than its data",
         [] {
             auto bytes = gaussianList();
             // Steps over the 10-byte list header, the whole kind property (16 + 4 bytes) and the
             // name's own 16-byte header. Only 20 bytes of padded data follow there, fewer than
             // 40.
             bytes[10 + 20 + 16] = 40;  // the name's length byte
             return bytes;
         },
         "property 1 ('name') holds a text longer than its data"},
        {"entry without its zero",
         [] {
             return listOf(3, [](PiplWriter& w) {
                 w.codeProperty("kind", "eFKT").textProperty("name", "X").header("8664", 4);
                 w.chars("Func");
             });
         },
         "('8664') holds a text without its terminating zero"},
        {"version of the wrong size",
         [] {
             return listOf(4, [](PiplWriter& w) {
                 minimal(w);
                 w.halfProperty("eVER", 1);
             });
         },
         "('eVER') has 2 data bytes, not 4"},
        {"repeated name",
         [] {
             return listOf(4, [](PiplWriter& w) {
                 minimal(w);
                 w.textProperty("name", "Y");
             });
         },
         "('name') appears more than once"},
        {"not an effect",
         [] {
             return listOf(3, [](PiplWriter& w) {
                 w.codeProperty("kind", "8BFM").textProperty("name", "X").entryProperty("8664", "Go", 4);
             });
         },
         "declares kind '8BFM', not an effect"},
        {"no kind",
         [] { return listOf(2, [](PiplWriter& w) { w.textProperty("name", "X").entryProperty("8664", "Go", 4); }); },
         "has no 'kind' property"},
        {"no name",
         [] { return listOf(2, [](PiplWriter& w) { w.codeProperty("kind", "eFKT").entryProperty("8664", "Go", 4); }); },
         "names no effect"},
        {"empty entry name",
         [] {
             return listOf(3, [](PiplWriter& w) {
                 w.codeProperty("kind", "eFKT").textProperty("name", "X").entryProperty("8664", "", 4);
             });
         },
         "names no x64 entry point"},
    };
    for (const BrokenList& broken : cases) {
        const std::string message = parseError(broken.bytes());
        EXPECT_NE(message.find(broken.message), std::string::npos) << broken.what << ": " << message;
    }
}

TEST(PropertyListTest, FourCharacterCodesPrintSafely)
{
    EXPECT_EQ(kxhost::fourCCText(kxhost::fourCC("eFKT")), "eFKT");
    // The highest byte is the first character. 0x00, 0x0A and 0x7F are control characters, so they
    // come out as \x escapes instead of raw bytes.
    EXPECT_EQ(kxhost::fourCCText(0x41000A7F), "A\\x00\\x0A\\x7F");
}

} // namespace
