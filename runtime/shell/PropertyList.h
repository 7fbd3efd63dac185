#pragma once
// The plug-in property list (PiPL) that tells the host what a plug-in file is before it loads
// its code, built byte for byte at compile time.
//
// Contract:
// - Layout, all integers little-endian: 16-bit 1, 32-bit list version 0, 32-bit count 12,
//   then the twelve properties. Each property: vendor '8BIM', key, id 0 and data length as
//   32-bit integers (four-character codes stored as little-endian integers, so their
//   characters appear reversed), then the data padded with zeros to a multiple of 4.
// - Texts are a length byte, the characters and zeros up to their declared length, the
//   text's size (length byte included) rounded up to a multiple of 4. The entry-point name
//   is zero-terminated instead, declared as 16 bytes.
// - Each plug-in keeps its values beside its effect and places their bytes in the ELF section
//   ".pipl" of its shared library, where the host reads them without loading the code:
//     [[gnu::section(".pipl"), gnu::used]] constexpr auto kPropertyList =
//         Vantorel::propertyListBytes<kPropertyListValues>();
//   The Windows build writes the same values' bytes into the DLL's PIPL resource instead
//   (cmake/KxWindows.cmake) and drops the section.
// - The global flag words and the version word are the ones global set-up reports; both
//   take them from the same GlobalFlags value.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace Vantorel {

// What global set-up writes into the output record and the property list declares.
struct GlobalFlags {
  uint32_t myVersion = 0x80001;  // version 1.0, build 1
  int32_t outFlags = 0;
  int32_t outFlags2 = 0x400;  // smart render
};

struct PropertyListValues {
  std::string_view name;       // shown in the host's effect menu
  std::string_view matchName;  // by which projects refer to the effect
  std::string_view category = "Orvane";
  std::string_view entryPoint = "EntryPointFunc";
  uint16_t listVersionMajor = 2;
  uint16_t listVersionMinor = 0;
  uint16_t specVersionMajor = 13;
  uint16_t specVersionMinor = 15;
  GlobalFlags flags{};
  uint16_t infoFlags = 0;
  uint32_t aeFlags = 8;
};

namespace pipl {

constexpr uint32_t fourCharCode(std::string_view code) {
  return (static_cast<uint32_t>(static_cast<unsigned char>(code[0])) << 24) |
         (static_cast<uint32_t>(static_cast<unsigned char>(code[1])) << 16) |
         (static_cast<uint32_t>(static_cast<unsigned char>(code[2])) << 8) |
         static_cast<uint32_t>(static_cast<unsigned char>(code[3]));
}

inline constexpr uint32_t kVendor = fourCharCode("8BIM");
inline constexpr uint32_t kPropertyCount = 12;
inline constexpr std::size_t kHeaderSize = 10;
inline constexpr std::size_t kPropertyHeaderSize = 16;
inline constexpr std::size_t kEntryPointLength = 16;

constexpr std::size_t roundUp4(std::size_t size) { return (size + 3) / 4 * 4; }

// Declared length of a length-prefixed text.
constexpr std::size_t textLength(std::string_view text) { return roundUp4(text.size() + 1); }

// The twelve keys in their order, with the data length each declares.
struct PropertyLayout {
  std::string_view key;
  std::size_t length;
};

constexpr std::array<PropertyLayout, kPropertyCount> layoutOf(const PropertyListValues& values) {
  return {{
      {"kind", 4},
      {"name", textLength(values.name)},
      {"catg", textLength(values.category)},
      {"8664", kEntryPointLength},
      {"ePVR", 4},
      {"eSVR", 4},
      {"eVER", 4},
      {"eINF", 2},
      {"eGLO", 4},
      {"eGL2", 4},
      {"aeFL", 4},
      {"eMNA", textLength(values.matchName)},
  }};
}

constexpr std::size_t sizeOf(const PropertyListValues& values) {
  std::size_t size = kHeaderSize;
  for (const PropertyLayout& property : layoutOf(values)) {
    size += kPropertyHeaderSize + roundUp4(property.length);
  }
  return size;
}

// Fails to compile (a throw in a constant expression) when a text does not fit its field.
constexpr void requireFits(bool fits) {
  if (!fits) {
    throw "property list text too long";
  }
}

template <std::size_t Size>
class Writer {
 public:
  constexpr void u8(uint8_t value) { bytes_[at_++] = value; }
  constexpr void u16(uint16_t value) {
    u8(static_cast<uint8_t>(value & 0xFF));
    u8(static_cast<uint8_t>(value >> 8));
  }
  constexpr void u32(uint32_t value) {
    u16(static_cast<uint16_t>(value & 0xFFFF));
    u16(static_cast<uint16_t>(value >> 16));
  }
  constexpr void zeros(std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) {
      u8(0);
    }
  }
  constexpr void characters(std::string_view text) {
    for (const char c : text) {
      u8(static_cast<uint8_t>(c));
    }
  }
  // Starts a property and returns where its data must end, padding included.
  constexpr std::size_t property(const PropertyLayout& layout) {
    u32(kVendor);
    u32(fourCharCode(layout.key));
    u32(0);
    u32(static_cast<uint32_t>(layout.length));
    return at_ + roundUp4(layout.length);
  }
  constexpr void padTo(std::size_t end) { zeros(end - at_); }
  constexpr std::size_t position() const { return at_; }
  constexpr const std::array<uint8_t, Size>& bytes() const { return bytes_; }

 private:
  std::array<uint8_t, Size> bytes_{};
  std::size_t at_ = 0;
};

}  // namespace pipl

template <std::size_t Size>
constexpr std::array<uint8_t, Size> buildPropertyList(const PropertyListValues& values) {
  using namespace pipl;
  requireFits(Size == sizeOf(values));
  requireFits(values.name.size() <= 255 && values.category.size() <= 255 && values.matchName.size() <= 255);
  requireFits(values.entryPoint.size() < kEntryPointLength);

  Writer<Size> out;
  out.u16(1);
  out.u32(0);
  out.u32(kPropertyCount);

  const auto layout = layoutOf(values);
  const auto text = [&out](std::string_view value) {
    out.u8(static_cast<uint8_t>(value.size()));
    out.characters(value);
  };
  // Each property's data, in the order of layoutOf; padding follows each.
  const auto data = [&](std::size_t index) {
    switch (index) {
      case 0: out.u32(fourCharCode("eFKT")); break;
      case 1: text(values.name); break;
      case 2: text(values.category); break;
      case 3: out.characters(values.entryPoint); break;
      case 4: out.u16(values.listVersionMajor); out.u16(values.listVersionMinor); break;
      case 5: out.u16(values.specVersionMajor); out.u16(values.specVersionMinor); break;
      case 6: out.u32(values.flags.myVersion); break;
      case 7: out.u16(values.infoFlags); break;
      case 8: out.u32(static_cast<uint32_t>(values.flags.outFlags)); break;
      case 9: out.u32(static_cast<uint32_t>(values.flags.outFlags2)); break;
      case 10: out.u32(values.aeFlags); break;
      default: text(values.matchName); break;
    }
  };
  for (std::size_t index = 0; index < layout.size(); ++index) {
    const std::size_t end = out.property(layout[index]);
    data(index);
    out.padTo(end);
  }
  requireFits(out.position() == Size);
  return out.bytes();
}

// The bytes of a property list given as a constant with static storage.
template <const PropertyListValues& Values>
constexpr std::array<uint8_t, pipl::sizeOf(Values)> propertyListBytes() {
  return buildPropertyList<pipl::sizeOf(Values)>(Values);
}

}  // namespace Vantorel
