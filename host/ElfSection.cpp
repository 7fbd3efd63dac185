/*
 * Finds a named section in an ELF64 shared library by parsing the bytes directly, and returns a
 * copy of its contents. readElfSection() loads the whole file with readFileBytes(), then
 * elfSection() works through the image in order: identification, header, section header table,
 * name table and last the sections themselves. Later stages rely on the checks before them, so the
 * order matters both for bounds and for which message is reported. Reader does the checked loads
 * and turns a failed one into a PluginError; nothing is kept between calls.
 */
#include "host/ElfSection.h"

#include "host/HostError.h"

#include <cstring>
#include <fstream>

namespace kxhost {

namespace {

constexpr std::size_t kHeaderSize = 64;
constexpr std::size_t kSectionHeaderSize = 64;
constexpr std::uint8_t kClass64 = 2;
constexpr std::uint8_t kLittleEndian = 1;
constexpr std::uint16_t kTypeShared = 3;
// Type of a section that takes no space in the file, such as .bss, so its offset and size do not
// describe bytes that can be read.
constexpr std::uint32_t kSectionNoBits = 8;
constexpr std::uint16_t kExtendedIndex = 0xffff;
constexpr std::size_t kMachineOffset = 18;  // e_machine, at the same place in 32- and 64-bit files

// The machine this host runs code for; a plug-in built for another cannot be loaded.
#if defined(__aarch64__) || defined(_M_ARM64)
constexpr std::uint16_t kHostMachine = 183;
#else
constexpr std::uint16_t kHostMachine = 62;  // x86-64, the plug-ins' machine
#endif

// Empty for a code not named here.
std::string machineName(std::uint16_t machine)
{
    struct Named {
        std::uint16_t code;
        const char* name;
    };
    static constexpr Named kNames[] = {{2, "SPARC"},  {3, "i386"},    {8, "MIPS"},   {20, "PowerPC"},
                                       {21, "PowerPC 64"}, {22, "s390"}, {40, "ARM"}, {43, "SPARC 64"},
                                       {50, "IA-64"}, {62, "x86-64"},  {183, "aarch64"}, {243, "RISC-V"},
                                       {258, "LoongArch"}};
    for (const Named& named : kNames) {
        if (named.code == machine) {
            return named.name;
        }
    }
    return {};
}

// Bounds-checked view of the file image. It owns neither the bytes nor the label, so both must
// outlive it.
class Reader {
public:
    Reader(std::span<const std::uint8_t> bytes, const std::string& label) : bytes_(bytes), label_(label) {}

    template <typename T>
    T read(std::uint64_t offset) const
    {
        if (!fits(offset, sizeof(T))) {
            fail("is truncated: a header ends past the end of the file");
        }
        // Copied rather than cast, since an offset from the file need not be aligned for T. The
        // bytes keep the host's own order, which is why elfSection() turns big-endian files away
        // before its first read().
        T value;
        std::memcpy(&value, bytes_.data() + offset, sizeof(T));
        return value;
    }

    bool fits(std::uint64_t offset, std::uint64_t size) const
    {
        // Subtracting keeps a huge size from wrapping around: in 100 bytes, offset 90 with size 20
        // fails because 20 is more than the 10 left. An empty range right at the end fits.
        return offset <= bytes_.size() && size <= bytes_.size() - offset;
    }

    [[noreturn]] void fail(const std::string& what) const { throw PluginError(label_ + " " + what + "."); }

    std::span<const std::uint8_t> bytes() const { return bytes_; }

private:
    std::span<const std::uint8_t> bytes_;
    const std::string& label_;
};

// The fields the search needs, not the layout in the file; sectionHeader() picks them out by their
// offsets.
struct SectionHeader {
    std::uint32_t name;
    std::uint32_t type;
    std::uint64_t offset;
    std::uint64_t size;
    std::uint32_t link;
};

SectionHeader sectionHeader(const Reader& reader, std::uint64_t tableOffset, std::uint64_t index)
{
    // With the table at 1000, index 2 starts at 1128. Callers pass index 0 after a fits() check,
    // or an index below a count already checked against the file's length.
    const std::uint64_t base = tableOffset + index * kSectionHeaderSize;
    return SectionHeader{reader.read<std::uint32_t>(base), reader.read<std::uint32_t>(base + 4),
                         reader.read<std::uint64_t>(base + 24), reader.read<std::uint64_t>(base + 32),
                         reader.read<std::uint32_t>(base + 40)};
}

} // namespace

std::vector<std::uint8_t> readFileBytes(const std::filesystem::path& path)
{
    const std::string label = path.string();
    std::error_code error;
    const auto status = std::filesystem::status(path, error);
    if (error || !std::filesystem::exists(status)) {
        throw PluginError(label + " does not exist.");
    }
    if (!std::filesystem::is_regular_file(status)) {
        throw PluginError(label + " is not a file.");
    }
    const std::uintmax_t size = std::filesystem::file_size(path, error);
    if (error) {
        throw PluginError(label + " cannot be read: " + error.message() + ".");
    }
    // Checked before the buffer is allocated, so the limit also bounds the memory used.
    if (size > kMaxPluginFileSize) {
        throw PluginError(label + " is too large to be a plug-in.");
    }
    std::ifstream stream(path, std::ios::binary);
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(size));
    // A file that shrank since its size was taken gives a short read, which fails the stream and
    // is reported.
    if (!stream || !stream.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()))) {
        throw PluginError(label + " cannot be read.");
    }
    return bytes;
}

std::vector<std::uint8_t> elfSection(std::span<const std::uint8_t> file, std::string_view name,
                                     const std::string& label)
{
    const Reader reader(file, label);
    static constexpr std::uint8_t kMagic[4] = {0x7f, 'E', 'L', 'F'};
    if (file.size() < 4 || std::memcmp(file.data(), kMagic, 4) != 0) {
        reader.fail("is not an ELF file");
    }
    // Before the class and byte order, which differ on many other machines. A big-endian
    // file is for another machine whatever it says, but only a known code is worth naming.
    if (file.size() >= kMachineOffset + 2 && (file[5] == 1 || file[5] == 2)) {
        const bool big = file[5] == 2;
        // Put together by hand because the order is the file's: the bytes 00 15 (hex) are 21,
        // PowerPC 64, in a big-endian file, and 15 00 are the same code in a little-endian one.
        const auto machine = static_cast<std::uint16_t>(big ? file[kMachineOffset] << 8 | file[kMachineOffset + 1]
                                                            : file[kMachineOffset + 1] << 8 | file[kMachineOffset]);
        const std::string known = machineName(machine);
        // A big-endian file with an unlisted code goes on and is refused by one of the checks
        // below.
        if (machine != kHostMachine && (!big || !known.empty())) {
            reader.fail("is an ELF file for another machine (" +
                        (known.empty() ? "machine " + std::to_string(machine) : known) + ")");
        }
    }
    if (file.size() < kHeaderSize) {
        reader.fail("is truncated: it ends inside its ELF header");
    }
    if (file[4] != kClass64) {
        reader.fail("is not a 64-bit ELF file");
    }
    if (file[5] != kLittleEndian) {
        reader.fail("is not a little-endian ELF file");
    }
    if (reader.read<std::uint16_t>(16) != kTypeShared) {
        reader.fail("is not an ELF shared library");
    }

    const auto tableOffset = reader.read<std::uint64_t>(40);
    const auto entrySize = reader.read<std::uint16_t>(58);
    std::uint64_t count = reader.read<std::uint16_t>(60);
    std::uint64_t namesIndex = reader.read<std::uint16_t>(62);
    if (tableOffset == 0) {
        reader.fail("has no section headers, so no " + std::string(name) + " section");
    }
    if (entrySize != kSectionHeaderSize) {
        reader.fail("has section headers of " + std::to_string(entrySize) + " bytes, not 64");
    }
    // Section 0 must be readable before the real count is known; the table as a whole is checked
    // after that.
    if (!reader.fits(tableOffset, kSectionHeaderSize)) {
        reader.fail("is truncated: its section headers lie past the end of the file");
    }
    // Large files keep the real section count and name-table index in section 0.
    const SectionHeader first = sectionHeader(reader, tableOffset, 0);
    // The count field has 16 bits, so a file with 70000 sections stores 0 there and 70000 in
    // section 0's size. If both are 0, the name-table check below refuses the file.
    if (count == 0) {
        count = first.size;
    }
    if (namesIndex == kExtendedIndex) {
        namesIndex = first.link;
    }
    // Dividing avoids the overflow that count * 64 could have, as count may be any 64-bit value
    // here. A table at 800 in a file of 1000 bytes has room for 3 headers.
    if (count > (file.size() - tableOffset) / kSectionHeaderSize) {
        reader.fail("is truncated: its section headers end past the end of the file");
    }
    // Index 0 is how a file says that it has no name table.
    if (namesIndex == 0 || namesIndex >= count) {
        reader.fail("has no table of section names");
    }
    const SectionHeader names = sectionHeader(reader, tableOffset, namesIndex);
    if (names.type == kSectionNoBits || !reader.fits(names.offset, names.size)) {
        reader.fail("is truncated: its table of section names ends past the end of the file");
    }
    const auto nameTable = file.subspan(static_cast<std::size_t>(names.offset), static_cast<std::size_t>(names.size));

    // Section 0 is the reserved null entry, so the search starts at 1. The first match wins, and a
    // bad name met before it fails the whole lookup.
    for (std::uint64_t index = 1; index < count; ++index) {
        const SectionHeader section = sectionHeader(reader, tableOffset, index);
        if (section.name >= nameTable.size()) {
            reader.fail("has a section whose name lies outside the table of section names");
        }
        const auto rest = nameTable.subspan(section.name);
        const auto* begin = reinterpret_cast<const char*>(rest.data());
        // Searched only in what is left of the table, so the name built below ends inside it.
        const void* end = std::memchr(begin, 0, rest.size());
        if (end == nullptr) {
            reader.fail("has a section name that runs past the table of section names");
        }
        if (std::string_view(begin, static_cast<std::size_t>(static_cast<const char*>(end) - begin)) != name) {
            continue;
        }
        if (section.type == kSectionNoBits) {
            reader.fail("has a " + std::string(name) + " section that holds no data in the file");
        }
        if (!reader.fits(section.offset, section.size)) {
            reader.fail("is truncated: its " + std::string(name) + " section ends past the end of the file");
        }
        // Copied out, because the view points into `file`, which readElfSection() frees when it
        // returns.
        const auto data = file.subspan(static_cast<std::size_t>(section.offset), static_cast<std::size_t>(section.size));
        return std::vector<std::uint8_t>(data.begin(), data.end());
    }
    reader.fail("has no " + std::string(name) + " section");
}

std::vector<std::uint8_t> readElfSection(const std::filesystem::path& path, std::string_view name)
{
    const std::vector<std::uint8_t> file = readFileBytes(path);
    return elfSection(file, name, path.string());
}

} // namespace kxhost
