#pragma once

// The plug-in property list (PiPL) a plug-in file carries in its ".pipl" section (ELF) or as
// its PIPL resource (Windows DLL).
//
// Layout, little-endian: a 16-bit word 1, a 32-bit list version 0, a 32-bit property
// count, then the properties back to back. Each property is a vendor code ('8BIM'), a key,
// an id and a data length (32-bit each; the codes stored as little-endian integers, so
// their characters appear reversed in the file), then the data, zero-padded to a multiple
// of 4. The properties must fill the list exactly.
//
// parse() checks the structure and the known properties' sizes and requires an effect
// kind ('eFKT'), a name and an x64 entry name ("8664"); anything else it rejects with
// PropertyListError, whose sentence says what is wrong (the caller adds the file name).

#include <cstdint>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

namespace kxhost {

class PropertyListError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A four-character code as the host's C compilers spell 'abcd': the first character in the
// high byte.
constexpr std::uint32_t fourCC(const char (&code)[5])
{
    return (static_cast<std::uint32_t>(static_cast<unsigned char>(code[0])) << 24) |
           (static_cast<std::uint32_t>(static_cast<unsigned char>(code[1])) << 16) |
           (static_cast<std::uint32_t>(static_cast<unsigned char>(code[2])) << 8) |
           static_cast<std::uint32_t>(static_cast<unsigned char>(code[3]));
}

// The code's characters; bytes outside printable ASCII as \xNN.
std::string fourCCText(std::uint32_t code);

namespace pipl {
inline constexpr std::uint32_t kVendor = fourCC("8BIM");
inline constexpr std::uint32_t kKind = fourCC("kind");
inline constexpr std::uint32_t kName = fourCC("name");
inline constexpr std::uint32_t kCategory = fourCC("catg");
inline constexpr std::uint32_t kEntryX64 = fourCC("8664");
inline constexpr std::uint32_t kPiplVersion = fourCC("ePVR");
inline constexpr std::uint32_t kSpecVersion = fourCC("eSVR");
inline constexpr std::uint32_t kVersion = fourCC("eVER");
inline constexpr std::uint32_t kInfoFlags = fourCC("eINF");
inline constexpr std::uint32_t kGlobalFlags = fourCC("eGLO");
inline constexpr std::uint32_t kGlobalFlags2 = fourCC("eGL2");
inline constexpr std::uint32_t kAeFlags = fourCC("aeFL");
inline constexpr std::uint32_t kMatchName = fourCC("eMNA");
inline constexpr std::uint32_t kEffectKind = fourCC("eFKT");
} // namespace pipl

struct Property {
    std::uint32_t vendor = 0;
    std::uint32_t key = 0;
    std::uint32_t id = 0;
    std::vector<std::uint8_t> data;  // `length` bytes, without the padding
};

struct VersionPair {
    std::uint16_t major = 0;
    std::uint16_t minor = 0;
};

class PropertyList {
public:
    static PropertyList parse(std::span<const std::uint8_t> bytes);

    const std::vector<Property>& properties() const { return properties_; }
    const Property* find(std::uint32_t key) const;

    // Required.
    const std::string& name() const { return name_; }
    const std::string& entryPoint() const { return entryPoint_; }
    // Empty or absent when the list lacks them.
    const std::string& category() const { return category_; }
    const std::string& matchName() const { return matchName_; }
    std::optional<std::uint32_t> version() const { return word(pipl::kVersion); }
    std::optional<std::uint32_t> globalFlags() const { return word(pipl::kGlobalFlags); }
    std::optional<std::uint32_t> globalFlags2() const { return word(pipl::kGlobalFlags2); }

    // "1.0 (build 1)" for the packed version word 0x80001; "-" without one.
    std::string versionText() const;
    // One line per property: key and decoded value.
    std::vector<std::string> describe() const;

private:
    std::optional<std::uint32_t> word(std::uint32_t key) const;

    std::vector<Property> properties_;
    std::string name_;
    std::string category_;
    std::string entryPoint_;
    std::string matchName_;
};

// The host's packed effect version: major, minor, bug fix, stage, build.
std::string packedVersionText(std::uint32_t version);

} // namespace kxhost
