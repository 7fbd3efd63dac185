/*
 * Turns the raw bytes of a plug-in's property list into a checked PropertyList and formats its
 * contents as text. parse() works in two passes: the first cuts the bytes into Property records,
 * the second checks the known keys and copies their texts into the list's string fields. word(),
 * versionText() and describe() later read the stored data without bounds checks, so they depend on
 * the sizes parse() has verified; a key newly decoded there needs its length check in parse()
 * first. Failures go through reject(), which throws, so a caller never holds a half-checked list.
 */
#include "host/PropertyList.h"

#include <cstdio>
#include <cstring>
#include <set>

namespace kxhost {

namespace {

// Two bytes for the leading word plus four each for the version and the count, which is why the
// count is read at offset 6.
constexpr std::size_t kListHeaderSize = 10;
constexpr std::size_t kPropertyHeaderSize = 16;

// Copies the bytes because fields such as the count at offset 6 are not aligned for a direct
// 32-bit load. The caller must have checked that offset + 4 lies within the bytes. The value comes
// out in the machine's own byte order, so the little-endian layout needs a little-endian host.
std::uint32_t readWord(std::span<const std::uint8_t> bytes, std::size_t offset)
{
    std::uint32_t value;
    std::memcpy(&value, bytes.data() + offset, sizeof value);
    return value;
}

std::uint16_t readHalf(std::span<const std::uint8_t> bytes, std::size_t offset)
{
    std::uint16_t value;
    std::memcpy(&value, bytes.data() + offset, sizeof value);
    return value;
}

std::string hexWord(std::uint32_t value)
{
    char text[16];
    std::snprintf(text, sizeof text, "0x%08X", value);
    return text;
}

// Being noreturn, it lets the code after a check rely on the condition, for example that `kind` is
// not null.
[[noreturn]] void reject(const std::string& what) { throw PropertyListError(what); }

std::string propertyLabel(std::size_t index, std::uint32_t key)
{
    return "property " + std::to_string(index) + " ('" + fourCCText(key) + "')";
}

// One length byte, the characters, zero bytes up to the declared length.
std::string lengthPrefixedText(const Property& property, std::size_t index)
{
    // The empty test must come first, since data[0] is read right after it. The length byte counts
    // itself out: 8 data bytes can hold a text of 7 characters, while a length byte of 8 needs 9
    // and is rejected.
    if (property.data.empty() || 1u + property.data[0] > property.data.size()) {
        reject(propertyLabel(index, property.key) + " holds a text longer than its data");
    }
    return std::string(reinterpret_cast<const char*>(property.data.data() + 1), property.data[0]);
}

std::string zeroTerminatedText(const Property& property, std::size_t index)
{
    const auto* begin = reinterpret_cast<const char*>(property.data.data());
    // The search stops at the end of the data, so a missing zero is found without reading beyond
    // it. describe() later treats the same bytes as a C string and relies on this check.
    const void* end = std::memchr(begin, 0, property.data.size());
    if (end == nullptr) {
        reject(propertyLabel(index, property.key) + " holds a text without its terminating zero");
    }
    return std::string(begin, static_cast<const char*>(end));
}

void requireLength(const Property& property, std::size_t index, std::size_t length)
{
    if (property.data.size() != length) {
        reject(propertyLabel(index, property.key) + " has " + std::to_string(property.data.size()) +
               " data bytes, not " + std::to_string(length));
    }
}

VersionPair versionPair(const Property& property)
{
    return VersionPair{readHalf(property.data, 0), readHalf(property.data, 2)};
}

} // namespace

// Walks from the high byte down, matching the order fourCC() packs: 0x6B696E64 gives "kind".
std::string fourCCText(std::uint32_t code)
{
    std::string text;
    for (int shift = 24; shift >= 0; shift -= 8) {
        const auto c = static_cast<unsigned char>(code >> shift);
        if (c >= 0x20 && c < 0x7f) {
            text += static_cast<char>(c);
        } else {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\x%02X", c);
            text += escaped;
        }
    }
    return text;
}

std::string packedVersionText(std::uint32_t version)
{
    // The major number is split: its low three bits sit at 19 to 21 and its high four at 26 to 29,
    // so major 9 is 1 in the low part and 1 in the high part. For 0x80001 the low part is 1, minor
    // and bug fix are 0 and the build is 1. Bits 9 and 10 are not shown.
    const std::uint32_t major = ((version >> 19) & 0x7) | (((version >> 26) & 0xf) << 3);
    const std::uint32_t minor = (version >> 15) & 0xf;
    const std::uint32_t bugFix = (version >> 11) & 0xf;
    const std::uint32_t build = version & 0x1ff;
    std::string text = std::to_string(major) + "." + std::to_string(minor);
    if (bugFix != 0) {
        text += "." + std::to_string(bugFix);
    }
    return text + " (build " + std::to_string(build) + ")";
}

PropertyList PropertyList::parse(std::span<const std::uint8_t> bytes)
{
    if (bytes.size() < kListHeaderSize) {
        reject("the property list is " + std::to_string(bytes.size()) + " bytes long, shorter than its " +
               std::to_string(kListHeaderSize) + "-byte header");
    }
    if (readHalf(bytes, 0) != 1) {
        reject("the property list starts with " + std::to_string(readHalf(bytes, 0)) + ", not 1");
    }
    if (readWord(bytes, 2) != 0) {
        reject("the property list has version " + std::to_string(readWord(bytes, 2)) + ", not 0");
    }
    const std::uint32_t count = readWord(bytes, 6);
    // Bounds the count by what the bytes could hold if no property had data: 42 bytes leave room
    // for (42 - 10) / 16 = 2. Dividing the size instead of multiplying the count avoids overflow.
    const std::size_t room = (bytes.size() - kListHeaderSize) / kPropertyHeaderSize;
    if (count > room) {
        reject("the property list declares " + std::to_string(count) + " properties but has room for at most " +
               std::to_string(room));
    }

    PropertyList list;
    std::size_t offset = kListHeaderSize;
    for (std::size_t index = 0; index < count; ++index) {
        // The offset never exceeds the size, because each advance below is checked first; the
        // unsigned subtraction therefore cannot wrap. The room check above ignored data, so a long
        // earlier property can still leave too little for this header.
        if (bytes.size() - offset < kPropertyHeaderSize) {
            reject("property " + std::to_string(index) + " of " + std::to_string(count) +
                   " starts past the end of the property list");
        }
        Property property;
        property.vendor = readWord(bytes, offset);
        property.key = readWord(bytes, offset + 4);
        property.id = readWord(bytes, offset + 8);
        const std::uint32_t length = readWord(bytes, offset + 12);
        offset += kPropertyHeaderSize;
        // Rounds up to a multiple of 4, so 5 becomes 8. In 32 bits a length of 0xFFFFFFFF would
        // wrap to 0 here and pass the check below; in 64 bits it becomes 0x100000000 and fails.
        const std::uint64_t padded = (static_cast<std::uint64_t>(length) + 3) & ~std::uint64_t{3};
        if (padded > bytes.size() - offset) {
            reject(propertyLabel(index, property.key) + " declares " + std::to_string(length) +
                   " data bytes, which run past the end of the property list");
        }
        if (property.vendor != pipl::kVendor) {
            reject(propertyLabel(index, property.key) + " has vendor '" + fourCCText(property.vendor) +
                   "', not '8BIM'");
        }
        // Copies the unpadded length, while the offset then moves on by the padded one to reach
        // the next header.
        property.data.assign(bytes.begin() + static_cast<std::ptrdiff_t>(offset),
                             bytes.begin() + static_cast<std::ptrdiff_t>(offset + length));
        offset += static_cast<std::size_t>(padded);
        list.properties_.push_back(std::move(property));
    }
    if (offset != bytes.size()) {
        reject("the property list has " + std::to_string(bytes.size() - offset) + " bytes after its " +
               std::to_string(count) + " declared properties; its count is wrong");
    }

    // Duplicates are rejected for unknown keys too, so find() may return its first match as the
    // only one.
    std::set<std::uint32_t> seen;
    for (std::size_t index = 0; index < list.properties_.size(); ++index) {
        const Property& property = list.properties_[index];
        if (!seen.insert(property.key).second) {
            reject(propertyLabel(index, property.key) + " appears more than once");
        }
        switch (property.key) {
        case pipl::kKind:
            // An exact size here is what lets describe() and word() read the value unchecked.
            requireLength(property, index, 4);
            break;
        case pipl::kName:
            list.name_ = lengthPrefixedText(property, index);
            break;
        case pipl::kCategory:
            list.category_ = lengthPrefixedText(property, index);
            break;
        case pipl::kMatchName:
            list.matchName_ = lengthPrefixedText(property, index);
            break;
        case pipl::kEntryX64:
            list.entryPoint_ = zeroTerminatedText(property, index);
            break;
        case pipl::kInfoFlags:
            requireLength(property, index, 2);
            break;
        case pipl::kPiplVersion:
        case pipl::kSpecVersion:
        case pipl::kVersion:
        case pipl::kGlobalFlags:
        case pipl::kGlobalFlags2:
        case pipl::kAeFlags:
            requireLength(property, index, 4);
            break;
        // Unknown keys are kept with data of any length; describe() prints them as hex bytes.
        default:
            break;
        }
    }

    const Property* kind = list.find(pipl::kKind);
    if (kind == nullptr) {
        reject("the property list has no 'kind' property");
    }
    // The pass above has already held this property to 4 bytes, so the read stays in range.
    if (readWord(kind->data, 0) != pipl::kEffectKind) {
        reject("the property list declares kind '" + fourCCText(readWord(kind->data, 0)) +
               "', not an effect ('eFKT')");
    }
    // A text with length byte 0 passes the earlier check, so presence alone is not enough.
    // Category and match name may be missing or empty.
    if (list.find(pipl::kName) == nullptr || list.name_.empty()) {
        reject("the property list names no effect ('name')");
    }
    if (list.find(pipl::kEntryX64) == nullptr || list.entryPoint_.empty()) {
        reject("the property list names no x64 entry point ('8664')");
    }
    return list;
}

// The pointer refers into this list's own vector, so it must not outlive the list. Returns null
// for an absent key.
const Property* PropertyList::find(std::uint32_t key) const
{
    for (const Property& property : properties_) {
        if (property.key == key) {
            return &property;
        }
    }
    return nullptr;
}

// Meant for keys parse() holds to 4 bytes, since the read is unchecked; the public accessors pass
// such keys.
std::optional<std::uint32_t> PropertyList::word(std::uint32_t key) const
{
    const Property* property = find(key);
    if (property == nullptr) {
        return std::nullopt;
    }
    return readWord(property->data, 0);
}

std::string PropertyList::versionText() const
{
    const auto packed = version();
    return packed ? packedVersionText(*packed) : std::string("-");
}

std::vector<std::string> PropertyList::describe() const
{
    std::vector<std::string> lines;
    for (const Property& property : properties_) {
        std::string value;
        switch (property.key) {
        case pipl::kKind:
            value = "'" + fourCCText(readWord(property.data, 0)) + "'";
            break;
        case pipl::kName:
        case pipl::kCategory:
        case pipl::kMatchName:
            value = "\"" + std::string(reinterpret_cast<const char*>(property.data.data() + 1), property.data[0]) +
                    "\"";
            break;
        case pipl::kEntryX64:
            value = "\"" + std::string(reinterpret_cast<const char*>(property.data.data())) + "\"";
            break;
        case pipl::kPiplVersion:
        case pipl::kSpecVersion: {
            const VersionPair pair = versionPair(property);
            value = std::to_string(pair.major) + "." + std::to_string(pair.minor);
            break;
        }
        case pipl::kVersion:
            value = hexWord(readWord(property.data, 0)) + ", version " + packedVersionText(readWord(property.data, 0));
            break;
        case pipl::kInfoFlags: {
            char text[16];
            std::snprintf(text, sizeof text, "0x%04X", readHalf(property.data, 0));
            value = text;
            break;
        }
        case pipl::kGlobalFlags:
        case pipl::kGlobalFlags2:
        case pipl::kAeFlags:
            value = hexWord(readWord(property.data, 0));
            break;
        // Each buffer holds a space, two hex digits and the terminating zero.
        default:
            value = std::to_string(property.data.size()) + " bytes:";
            for (const std::uint8_t byte : property.data) {
                char text[4];
                std::snprintf(text, sizeof text, " %02X", byte);
                value += text;
            }
            break;
        }
        lines.push_back(fourCCText(property.key) + "  " + value);
    }
    return lines;
}

} // namespace kxhost
