// The property lists: the nine plug-ins' rows as built at compile time, and the test
// plug-ins' lists as they stand in the ".pipl" section of the built files, against what
// their global set-up reports.

#include "ShellTestSupport.h"

#include "Plugins/BilateralBlur/BilateralBlurPropertyList.h"
#include "Plugins/ChannelShift/ChannelShiftPropertyList.h"
#include "Plugins/Contrast/ContrastPropertyList.h"
#include "Plugins/Gamma/GammaPropertyList.h"
#include "Plugins/GaussianBlur/GaussianBlurPropertyList.h"
#include "Plugins/HueAndSaturation/HueAndSaturationPropertyList.h"
#include "Plugins/LookUpImage/LookUpImagePropertyList.h"
#include "Plugins/SuperGlitch/SuperGlitchPropertyList.h"
#include "Plugins/Vignette/VignettePropertyList.h"
#include "runtime/shell/PropertyList.h"

#include <elf.h>

#include <cstdint>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

using namespace shelltest;

namespace {

// Reads byte by byte, low byte first, so the result does not depend on the machine's byte order or
// on alignment. at() throws when the list is too short, which fails the test instead of reading
// past the end.
uint16_t u16(const std::vector<uint8_t>& bytes, std::size_t at) {
  return static_cast<uint16_t>(bytes.at(at) | bytes.at(at + 1) << 8);
}

uint32_t u32(const std::vector<uint8_t>& bytes, std::size_t at) {
  // The high half is cast before the shift, since a uint16_t promotes to int and shifting a value
  // with its top bit set by 16 would not fit. The bytes 4D 49 42 38 give 0x3842494D.
  return static_cast<uint32_t>(u16(bytes, at)) | static_cast<uint32_t>(u16(bytes, at + 2)) << 16;
}

// A four-character code read back from its little-endian integer.
std::string code(uint32_t value) {
  // Takes the highest byte first, so 0x3842494D reads as "8BIM" although the file stores it as
  // "MIB8".
  return {static_cast<char>(value >> 24), static_cast<char>(value >> 16 & 0xFF), static_cast<char>(value >> 8 & 0xFF),
          static_cast<char>(value & 0xFF)};
}

struct Property {
  std::string vendor;
  std::string key;
  uint32_t id;
  uint32_t length;
  std::vector<uint8_t> data;     // `length` bytes
  std::vector<uint8_t> padding;  // up to the next multiple of 4
};

struct ParsedList {
  uint16_t version;
  uint32_t listVersion;
  // The number the list declares. It is kept apart from properties.size(), the number actually
  // read, so that checkList can test both.
  uint32_t count;
  std::vector<Property> properties;
  std::size_t trailing;  // bytes after the last property
};

// Reads the layout without trusting it: stops at the first property that does not fit.
ParsedList parse(const std::vector<uint8_t>& bytes) {
  ParsedList list{u16(bytes, 0), u32(bytes, 2), u32(bytes, 6), {}, 0};
  // The header takes 10 bytes: two for the version and four each for the list version and the
  // count. The first property is therefore not aligned to 4 within the list.
  std::size_t at = 10;
  while (at + 16 <= bytes.size()) {
    Property property{code(u32(bytes, at)), code(u32(bytes, at + 4)), u32(bytes, at + 8), u32(bytes, at + 12), {}, {}};
    const std::size_t dataAt = at + 16;
    // Data is padded to a multiple of 4 while the length field keeps the unpadded size: 2 takes up
    // 4 bytes and 12 takes up 12.
    const std::size_t padded = (property.length + 3) / 4 * 4;
    if (dataAt + padded > bytes.size()) {
      break;
    }
    property.data.assign(bytes.begin() + dataAt, bytes.begin() + dataAt + property.length);
    property.padding.assign(bytes.begin() + dataAt + property.length, bytes.begin() + dataAt + padded);
    list.properties.push_back(property);
    at = dataAt + padded;
  }
  // Zero when the properties fill the list exactly. Otherwise it counts the bytes from the first
  // position where no further property was read.
  list.trailing = bytes.size() - at;
  return list;
}

// True for an empty vector, so a property that needs no padding passes.
bool allZero(const std::vector<uint8_t>& bytes) {
  for (const uint8_t b : bytes) {
    if (b != 0) {
      return false;
    }
  }
  return true;
}

// A length-prefixed text: the length byte, the characters, zeros up to the declared length.
std::optional<std::string> lengthPrefixed(const Property& property) {
  // The length byte counts the characters but not itself, hence the added one. A text that would
  // run past the declared data gives no value.
  if (property.data.empty() || property.data[0] + 1u > property.data.size()) {
    return std::nullopt;
  }
  // What follows the characters must be zero. "KX Gamma" in 12 bytes is the length byte 8, eight
  // characters and three zeros.
  const std::vector<uint8_t> rest(property.data.begin() + 1 + property.data[0], property.data.end());
  if (!allZero(rest)) {
    return std::nullopt;
  }
  return std::string(property.data.begin() + 1, property.data.begin() + 1 + property.data[0]);
}

struct Expected {
  const char* plugin;
  const char* name;
  const char* matchName;
  // The length byte plus the characters, rounded up to a multiple of 4: "KX Gaussian Blur" has 16
  // characters, so 17 becomes 20, while the 15 of "KX Super Glitch" fit exactly into 16.
  uint32_t textLength;  // declared length of name and match name
  // Follows from textLength: 10 bytes of header, 12 property headers of 16 bytes, 56 bytes of
  // padded data from the other ten properties and twice the text length. For a length of 20 that
  // is 10 + 192 + 56 + 40 = 298.
  std::size_t totalSize;
  uint16_t specMinor;
  uint32_t globalFlags;
  uint32_t globalFlags2;
};

// Checks one list and returns its eVER, eGLO and eGL2 words.
void checkList(const std::vector<uint8_t>& bytes, const Expected& expected, uint32_t words[3]) {
  SCOPED_TRACE(expected.plugin);
  EXPECT_EQ(bytes.size(), expected.totalSize);
  const ParsedList list = parse(bytes);
  EXPECT_EQ(list.version, 1);
  EXPECT_EQ(list.listVersion, 0u);
  EXPECT_EQ(list.count, 12u);
  EXPECT_EQ(list.trailing, 0u);
  // Must stop here on a mismatch, since the checks below index twelve properties. The return
  // leaves the caller's words at their initial zeros.
  ASSERT_EQ(list.properties.size(), 12u);

  // The order matters as well as the lengths, because the checks further down pick properties by
  // index.
  const std::vector<std::pair<std::string, uint32_t>> keysAndLengths = {
      {"kind", 4}, {"name", expected.textLength}, {"catg", 8}, {"8664", 16}, {"ePVR", 4}, {"eSVR", 4},
      {"eVER", 4}, {"eINF", 2}, {"eGLO", 4},  {"eGL2", 4}, {"aeFL", 4}, {"eMNA", expected.textLength},
  };
  for (std::size_t i = 0; i < 12; ++i) {
    const Property& p = list.properties[i];
    EXPECT_EQ(p.vendor, "8BIM") << "property " << i;
    EXPECT_EQ(p.key, keysAndLengths[i].first) << "property " << i;
    EXPECT_EQ(p.id, 0u) << "property " << i;
    EXPECT_EQ(p.length, keysAndLengths[i].second) << p.key;
    EXPECT_TRUE(allZero(p.padding)) << p.key;
  }
  const auto& p = list.properties;
  EXPECT_EQ(code(u32(p[0].data, 0)), "eFKT");
  EXPECT_EQ(lengthPrefixed(p[1]), std::optional<std::string>(expected.name));
  EXPECT_EQ(lengthPrefixed(p[2]), std::optional<std::string>("Orvane"));
  // The size is given because the string ends in two zero bytes; without it the comparison text
  // would stop after 14 characters.
  EXPECT_EQ(std::string(p[3].data.begin(), p[3].data.end()), std::string("EntryPointFunc\0\0", 16));
  EXPECT_EQ(u16(p[4].data, 0), 2);
  EXPECT_EQ(u16(p[4].data, 2), 0);
  EXPECT_EQ(u16(p[5].data, 0), 13);
  EXPECT_EQ(u16(p[5].data, 2), expected.specMinor);
  EXPECT_EQ(u16(p[7].data, 0), 0);
  // The two-byte property is the one whose length is not a multiple of 4, so it is where real
  // padding can be seen.
  EXPECT_EQ(p[7].padding.size(), 2u);
  EXPECT_EQ(u32(p[8].data, 0), expected.globalFlags);
  EXPECT_EQ(u32(p[9].data, 0), expected.globalFlags2);
  EXPECT_EQ(u32(p[10].data, 0), 8u);
  EXPECT_EQ(lengthPrefixed(p[11]), std::optional<std::string>(expected.matchName));
  // The version word is not compared with the expected row. It is handed back so that each caller
  // can hold it against what global set-up uses.
  words[0] = u32(p[6].data, 0);
  words[1] = u32(p[8].data, 0);
  words[2] = u32(p[9].data, 0);
}

// Rows must stay in the order of the NinePlugins arguments, because the test pairs them by index.
// The last row differs from the others in the minor version and in both flag words.
const std::vector<Expected> kNine = {
    {"KXGaussianBlur", "KX Gaussian Blur", "KX_Gaussian_Blur", 20, 298, 15, 0, 0x400},
    {"KXLookUpImage", "KX Look Up Image", "KX_Look_Up_Image", 20, 298, 15, 0, 0x400},
    {"KXHueAndSaturation", "KX Hue And Saturation", "KX_Hue_And_Saturation", 24, 306, 15, 0, 0x400},
    {"KXContrast", "KX Contrast", "KX_Contrast", 12, 282, 15, 0, 0x400},
    {"KXVignette", "KX Vignette", "KX_Vignette", 12, 282, 15, 0, 0x400},
    {"KXGamma", "KX Gamma", "KX_Gamma", 12, 282, 15, 0, 0x400},
    {"KXBilateralBlur", "KX Bilateral Blur", "KX_Bilateral_Blur", 20, 298, 15, 0, 0x400},
    {"KXChannelShift", "KX Channel Shift", "KX_Channel_Shift", 20, 298, 15, 0, 0x400},
    {"KXSuperGlitch", "KX Super Glitch", "KX_Super_Glitch", 16, 290, 14, 0x2008002, 0x1400},
};

// Each plug-in's values, in the order of kNine.
template <const Vantorel::PropertyListValues&... Values>
struct PluginValues {
  static std::vector<std::vector<uint8_t>> lists() {
    std::vector<std::vector<uint8_t>> lists;
    (
        [&lists] {
          // constexpr forces the list to be built by the compiler. Arrays of different sizes are
          // different types, so each one is copied into a vector to be stored with the rest. The
          // comma fold runs the lambdas from left to right, which keeps the argument order.
          constexpr auto bytes = Vantorel::propertyListBytes<Values>();
          lists.emplace_back(bytes.begin(), bytes.end());
        }(),
        ...);
    return lists;
  }
  // Expands the same pack as lists(), so index row names the same plug-in in both.
  static constexpr std::array<const Vantorel::PropertyListValues*, sizeof...(Values)> values = {&Values...};
};

using NinePlugins =
    PluginValues<Vantorel::GaussianBlur::kPropertyListValues, Vantorel::LookUpImage::kPropertyListValues,
                 Vantorel::HueAndSaturation::kPropertyListValues, Vantorel::Contrast::kPropertyListValues,
                 Vantorel::Vignette::kPropertyListValues, Vantorel::Gamma::kPropertyListValues,
                 Vantorel::BilateralBlur::kPropertyListValues, Vantorel::ChannelShift::kPropertyListValues,
                 Vantorel::SuperGlitch::kPropertyListValues>;

TEST(PiplLayoutTest, NinePluginsLayoutTextsAndSizes) {
  const auto lists = NinePlugins::lists();
  // Guards the indexing below: a plug-in added to just one of the two tables stops the test here.
  ASSERT_EQ(lists.size(), kNine.size());
  for (std::size_t row = 0; row < kNine.size(); ++row) {
    uint32_t words[3] = {};
    checkList(lists[row], kNine[row], words);
    // What each plug-in's descriptor takes for its global set-up.
    const Vantorel::GlobalFlags& flags = NinePlugins::values[row]->flags;
    EXPECT_EQ(words[0], flags.myVersion) << kNine[row].plugin;
    EXPECT_EQ(words[0], 0x80001u) << kNine[row].plugin;
    EXPECT_EQ(words[1], static_cast<uint32_t>(flags.outFlags)) << kNine[row].plugin;
    EXPECT_EQ(words[2], static_cast<uint32_t>(flags.outFlags2)) << kNine[row].plugin;
  }
}

TEST(PiplLayoutTest, RawBytesStoreCodesLittleEndian) {
  // Compares literal bytes without going through parse(), so a byte-order mistake shared by the
  // writer and the reader cannot cancel out.
  constexpr auto bytes = Vantorel::propertyListBytes<Vantorel::Contrast::kPropertyListValues>();
  const std::string head(bytes.begin(), bytes.begin() + 32);
  // The 32 bytes are the 10-byte header, the first property's 16-byte header and 4 data bytes,
  // then the first two bytes of the next property. The explicit size keeps the embedded zeros.
  EXPECT_EQ(head, std::string("\x01\x00\x00\x00\x00\x00\x0c\x00\x00\x00"
                              "MIB8dnik\x00\x00\x00\x00\x04\x00\x00\x00TKFe"
                              "MI",
                              32));
  // "KX Contrast" fills its 12 bytes exactly: no padding before the next property.
  const std::string name(bytes.begin() + 46, bytes.begin() + 58 + 4);
  // The second property starts at 30 and its data at 46. The length byte 0x0b and 11 characters
  // end at 58, where the next property's "MIB8" follows at once.
  EXPECT_EQ(name, std::string("\x0bKX ContrastMIB8", 16));
}

std::optional<std::vector<uint8_t>> elfSection(const char* path, const std::string& wanted) {
  std::ifstream file(path, std::ios::binary);
  const std::vector<uint8_t> image((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  // A file that cannot be opened reads as empty and ends here, so the caller sees a missing
  // section.
  if (image.size() < sizeof(Elf64_Ehdr)) {
    return std::nullopt;
  }
  Elf64_Ehdr header;
  std::memcpy(&header, image.data(), sizeof header);
  // Copies the header out, since its offset in the image need not suit the struct's alignment. It
  // does no bounds check of its own; the check of the whole table below must come before the first
  // call.
  const auto sectionAt = [&](std::size_t index) {
    Elf64_Shdr section;
    std::memcpy(&section, image.data() + header.e_shoff + index * header.e_shentsize, sizeof section);
    return section;
  };
  if (header.e_shoff + static_cast<std::size_t>(header.e_shnum) * header.e_shentsize > image.size()) {
    return std::nullopt;
  }
  // Section names are kept in a string table that is itself a section; each sh_name is an offset
  // into it.
  const Elf64_Shdr names = sectionAt(header.e_shstrndx);
  for (std::size_t i = 0; i < header.e_shnum; ++i) {
    const Elf64_Shdr section = sectionAt(i);
    const char* name = reinterpret_cast<const char*>(image.data() + names.sh_offset + section.sh_name);
    if (wanted == name && section.sh_offset + section.sh_size <= image.size()) {
      return std::vector<uint8_t>(image.begin() + section.sh_offset, image.begin() + section.sh_offset + section.sh_size);
    }
  }
  return std::nullopt;
}

class PiplFileTest : public PluginTest {
 protected:
  // Ties the two sources together: the list stored in the built file and the values the loaded
  // plug-in reports must agree word for word.
  void checkAgainstGlobalSetup(const Expected& expected) {
    const auto section = elfSection(pluginPath(), ".pipl");
    ASSERT_TRUE(section.has_value()) << pluginPath() << " has no .pipl section";
    uint32_t words[3] = {};
    checkList(*section, expected, words);
    // Zeroed on purpose. The variant adds its flags to those the host passes in, so just a record
    // without flags gives words equal to the list's.
    PF_OutData out{};
    ASSERT_EQ(globalSetup(out), PF_Err_NONE);
    EXPECT_EQ(words[0], out.my_version);
    EXPECT_EQ(words[1], static_cast<uint32_t>(out.out_flags));
    EXPECT_EQ(words[2], static_cast<uint32_t>(out.out_flags2));
  }
};

TEST_F(PiplFileTest, TestPluginCarriesTheListItsSetupMatches) {
  checkAgainstGlobalSetup({"KXTestPlugin", "KX Test Plugin", "KX_Test_Plugin", 16, 290, 15, 0, 0x400});
}

// Changing the path is enough, as both the section lookup and the loaded plug-in go by
// pluginPath().
class PiplVariantFileTest : public PiplFileTest {
 protected:
  const char* pluginPath() const override { return kTestPluginVariant; }
};

TEST_F(PiplVariantFileTest, VariantCarriesTheListItsSetupMatches) {
  // The flag word is the plug-in's own part, without any bit contributed by a host.
  checkAgainstGlobalSetup(
      {"KXTestPluginVariant", "KX Test Plugin Variant", "KX_Test_Plugin_Variant", 24, 306, 14, 0x2008002, 0x1400});
}

}  // namespace
