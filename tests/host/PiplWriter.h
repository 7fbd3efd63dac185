/*
 * Appends fields to a fixed buffer, lowest byte first, and counts how many bytes are used. The
 * constructor writes a 10-byte head, then each property adds a 16-byte header and data padded to a
 * multiple of four. The property methods return the writer so that calls chain, and effectList
 * chains them into a complete list. Nothing compares the announced count or lengths with what
 * follows, which lets a test write a list that contradicts itself.
 */
#pragma once

// Writes plug-in property lists byte by byte, at compile time (the probe plug-in's
// ".pipl" section) or at run time (tests that need good and broken lists).

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace kxtest {

class PiplWriter {
public:
    static constexpr std::size_t kCapacity = 1024;

    // The count is written up front, so the caller must know how many properties will follow to
    // make a consistent list.
    constexpr explicit PiplWriter(uint32_t count)
    {
        half(1);
        word(0);
        word(count);
    }

    // Packs the first four characters with the first one highest; text must have at least four.
    // "8BIM" becomes 0x3842494D, which word then stores as the bytes "MIB8". The unsigned char
    // casts keep characters above 127 from spreading their sign bit.
    static constexpr uint32_t code(std::string_view text)
    {
        return (static_cast<uint32_t>(static_cast<unsigned char>(text[0])) << 24) |
               (static_cast<uint32_t>(static_cast<unsigned char>(text[1])) << 16) |
               (static_cast<uint32_t>(static_cast<unsigned char>(text[2])) << 8) |
               static_cast<uint32_t>(static_cast<unsigned char>(text[3]));
    }
    // 5 gives 8, while 8 stays 8.
    static constexpr uint32_t roundUp4(std::size_t size) { return static_cast<uint32_t>((size + 3) / 4 * 4); }

    // A property header; the caller writes `length` data bytes and the padding.
    constexpr PiplWriter& header(std::string_view key, uint32_t length, std::string_view vendor = "8BIM")
    {
        word(code(vendor));
        word(code(key));
        word(0);
        word(length);
        return *this;
    }
    constexpr PiplWriter& wordProperty(std::string_view key, uint32_t value)
    {
        header(key, 4);
        word(value);
        return *this;
    }
    constexpr PiplWriter& codeProperty(std::string_view key, std::string_view value)
    {
        return wordProperty(key, code(value));
    }
    constexpr PiplWriter& textProperty(std::string_view key, std::string_view text)
    {
        // The data is a length byte, the text and zeros, and the padding counts towards the
        // declared length. "Orvane" needs 7 bytes, so 8 are declared and one zero follows. Text
        // may be at most 255 bytes to fit the length byte.
        const uint32_t length = roundUp4(text.size() + 1);
        header(key, length);
        byte(static_cast<uint8_t>(text.size()));
        chars(text);
        zeros(length - 1 - text.size());
        return *this;
    }
    constexpr PiplWriter& entryProperty(std::string_view key, std::string_view text, uint32_t length = 16)
    {
        header(key, length);
        chars(text);
        // The declared length is written as given, but the data is padded to a multiple of four.
        // The text must fit in that padded length, or the unsigned subtraction wraps round.
        zeros(roundUp4(length) - text.size());
        return *this;
    }
    constexpr PiplWriter& halfProperty(std::string_view key, uint16_t value)
    {
        header(key, 2);
        half(value);
        // Pads the value to four bytes outside the declared length of 2, unlike textProperty.
        half(0);
        return *this;
    }
    constexpr PiplWriter& pairProperty(std::string_view key, uint16_t major, uint16_t minor)
    {
        header(key, 4);
        half(major);
        half(minor);
        return *this;
    }

    // Every write ends here, so the whole list must fit in kCapacity; in constant evaluation an
    // overrun fails to compile.
    constexpr void byte(uint8_t value) { bytes[size++] = value; }
    constexpr void half(uint16_t value)
    {
        byte(static_cast<uint8_t>(value));
        byte(static_cast<uint8_t>(value >> 8));
    }
    constexpr void word(uint32_t value)
    {
        half(static_cast<uint16_t>(value));
        half(static_cast<uint16_t>(value >> 16));
    }
    constexpr void chars(std::string_view text)
    {
        for (const char c : text) {
            byte(static_cast<uint8_t>(c));
        }
    }
    constexpr void zeros(std::size_t count)
    {
        for (std::size_t i = 0; i < count; ++i) {
            byte(0);
        }
    }

    // Copies just the bytes written, without the unused rest of the buffer.
    std::vector<uint8_t> vector() const { return std::vector<uint8_t>(bytes.begin(), bytes.begin() + size); }

    std::array<uint8_t, kCapacity> bytes{};
    std::size_t size = 0;
};

// The views do not own their text, so it must outlive these values until the list is written.
struct EffectListValues {
    std::string_view name = "KX Test Effect";
    std::string_view matchName = "KX_Test_Effect";
    std::string_view category = "Orvane";
    std::string_view entry = "EntryPointFunc";
    uint32_t version = 0x80001;
    uint32_t outFlags = 0;
    uint32_t outFlags2 = 0x400;
};

constexpr EffectListValues effectValues(std::string_view name, std::string_view matchName)
{
    EffectListValues values;
    values.name = name;
    values.matchName = matchName;
    return values;
}

// The twelve properties of an effect's list, in the order the plug-ins write them.
constexpr PiplWriter effectList(const EffectListValues& values)
{
    // Must equal the number of calls chained below; change both together.
    PiplWriter writer(12);
    writer.codeProperty("kind", "eFKT")
        .textProperty("name", values.name)
        .textProperty("catg", values.category)
        .entryProperty("8664", values.entry, PiplWriter::roundUp4(values.entry.size() + 1))
        .pairProperty("ePVR", 2, 0)
        .pairProperty("eSVR", 13, 15)
        .wordProperty("eVER", values.version)
        .halfProperty("eINF", 0)
        .wordProperty("eGLO", values.outFlags)
        .wordProperty("eGL2", values.outFlags2)
        .wordProperty("aeFL", 8)
        .textProperty("eMNA", values.matchName);
    return writer;
}

// Cuts the buffer to N bytes, at most kCapacity. A constexpr writer's own size can serve as N; a
// larger N adds zeros.
template <std::size_t N>
constexpr std::array<uint8_t, N> trimmed(const PiplWriter& writer)
{
    std::array<uint8_t, N> bytes{};
    for (std::size_t i = 0; i < N; ++i) {
        bytes[i] = writer.bytes[i];
    }
    return bytes;
}

} // namespace kxtest
