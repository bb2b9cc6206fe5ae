/*
 * Loads a whole 64-bit PE file into a string and walks its headers, section table and resource
 * tree to cut out the bytes of one resource. A version block obtained that way can be given to
 * versionString or fixedVersion, which search it for a byte pattern instead of parsing its nested
 * entries. Numbers are read through read16 and read32, which take little-endian bytes and answer 0
 * past the end, so a truncated header turns into a failed comparison or an empty table.
 */
#include "package/pe_resource_bytes.h"

#include <cstring>
#include <fstream>
#include <iterator>
#include <vector>

namespace installer::test_support {

namespace {

std::uint32_t read32(const std::string& bytes, std::size_t offset) {
    if (offset + 4 > bytes.size()) {
        return 0;
    }
    std::uint32_t value = 0;
    // Starts at the highest byte because the file is little-endian: 50 45 00 00 gives 0, 0, 0x45
    // and then 0x4550, the value the PE signature is compared with.
    for (int index = 3; index >= 0; --index) {
        value = (value << 8) | static_cast<unsigned char>(bytes[offset + index]);
    }
    return value;
}

std::uint16_t read16(const std::string& bytes, std::size_t offset) {
    if (offset + 2 > bytes.size()) {
        return 0;
    }
    return static_cast<std::uint16_t>(static_cast<unsigned char>(bytes[offset]) |
                                      (static_cast<unsigned char>(bytes[offset + 1]) << 8));
}

std::string utf8FromUtf16(const std::u16string& text) {
    std::string out;
    for (char16_t unit : text) {
        const auto c = static_cast<std::uint32_t>(unit);
        // One, two or three bytes by the size of the unit: U+00E9 takes the middle branch and
        // becomes C3 (0xC0 | 3) and A9 (0x80 | 0x29).
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else if (c < 0x800) {
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            out += static_cast<char>(0xE0 | (c >> 12));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return out;
}

}  // namespace

std::optional<std::string> peResourceBytes(const std::filesystem::path& program, std::uint16_t type,
                                           std::uint16_t id) {
    std::ifstream stream(program, std::ios::binary);
    const std::string file{std::istreambuf_iterator<char>(stream),
                           std::istreambuf_iterator<char>()};
    // This offset may be read before the size is checked, since read32 gives 0 for a short file. A
    // file that cannot be opened leaves an empty string and is turned away by the same test.
    const std::uint32_t header = read32(file, 0x3C);
    if (file.size() < 64 || file.compare(0, 2, "MZ") != 0 || read32(file, header) != 0x4550) {
        return std::nullopt;
    }
    const std::uint16_t sections = read16(file, header + 6);
    const std::uint16_t optionalSize = read16(file, header + 20);
    // The signature takes 4 bytes and the file header 20, so the optional header starts at 24. The
    // two fields above lie 2 and 16 bytes into the file header.
    const std::size_t optional = header + 24;
    if (read16(file, optional) != 0x20B) {  // PE32+
        return std::nullopt;
    }
    // In PE32+ the data directories begin 112 bytes into the optional header, 8 bytes each; the
    // resource directory has index 2, hence offset 128.
    const std::uint32_t resourceRva = read32(file, optional + 112 + 2 * 8);
    const std::size_t sectionTable = optional + optionalSize;
    // RVA -> file offset through the section table.
    auto offsetOf = [&](std::uint32_t rva) -> std::optional<std::size_t> {
        for (std::uint16_t index = 0; index < sections; ++index) {
            // The section table follows the optional header at its declared size, with 40 bytes to
            // a section.
            const std::size_t section = sectionTable + 40u * index;
            const std::uint32_t virtualAddress = read32(file, section + 12);
            const std::uint32_t rawSize = read32(file, section + 16);
            const std::uint32_t rawOffset = read32(file, section + 20);
            // Tested against the size stored in the file, as memory beyond it has no bytes to
            // read. With virtual address 0x3000 and raw offset 0x1A00, RVA 0x3010 maps to 0x1A10.
            if (rva >= virtualAddress && rva < virtualAddress + rawSize) {
                return rawOffset + (rva - virtualAddress);
            }
        }
        return std::nullopt;
    };
    const std::optional<std::size_t> root = offsetOf(resourceRva);
    // An RVA of 0 means that the program has no resource directory.
    if (!resourceRva || !root) {
        return std::nullopt;
    }
    // One level of the resource tree: the entry with the integer id, or the first when id is 0.
    auto find = [&](std::size_t directory, std::uint16_t wanted) -> std::optional<std::uint32_t> {
        const std::uint16_t named = read16(file, directory + 12);
        const std::uint16_t numbered = read16(file, directory + 14);
        for (std::uint32_t index = 0; index < std::uint32_t(named) + numbered; ++index) {
            // Entries of 8 bytes follow the 16-byte directory header, named ones before numbered
            // ones. The high bit of the first field marks a string name, which never matches an
            // integer id.
            const std::size_t entry = directory + 16 + 8u * index;
            const std::uint32_t name = read32(file, entry);
            if (wanted == 0 || (!(name & 0x80000000u) && name == wanted)) {
                return read32(file, entry + 4);
            }
        }
        return std::nullopt;
    };
    std::size_t directory = *root;
    // The levels are type, id and language; the final 0 takes whichever language comes first.
    for (std::uint16_t wanted : {type, id, std::uint16_t{0}}) {
        const std::optional<std::uint32_t> next = find(directory, wanted);
        if (!next) {
            return std::nullopt;
        }
        if (*next & 0x80000000u) {
            // Offsets inside the tree count from its root, not from the current directory or the
            // start of the file.
            directory = *root + (*next & 0x7FFFFFFFu);
        } else {
            const std::size_t data = *root + *next;
            // The data entry itself is found from the root, but the address it holds is an RVA and
            // has to go through the section table again.
            const std::optional<std::size_t> content = offsetOf(read32(file, data));
            const std::uint32_t size = read32(file, data + 4);
            if (!content || *content + size > file.size()) {
                return std::nullopt;
            }
            return file.substr(*content, size);
        }
    }
    return std::nullopt;
}

std::optional<std::string> versionString(const std::string& block, const std::u16string& name) {
    std::string key;
    for (char16_t unit : name) {
        key += static_cast<char>(unit & 0xFF);
        key += static_cast<char>(unit >> 8);
    }
    // The terminating zero unit belongs to the pattern, so a search for "FileVersion" does not
    // stop at a longer key that merely begins with it.
    key.append(2, '\0');
    // A String entry: wLength, wValueLength, wType, the key, padding to 32 bits, the value.
    for (std::size_t at = block.find(key); at != std::string::npos; at = block.find(key, at + 1)) {
        // Three 16-bit fields precede a key, so a match before byte 6 or at an odd offset cannot
        // be one.
        if (at < 6 || at % 2 != 0) {
            continue;
        }
        std::size_t value = at + key.size();
        // Rounds up to a multiple of 4 from the start of the block: a five-letter key at 6 ends at
        // 18 and its value starts at 20.
        value = (value + 3) & ~std::size_t{3};
        std::u16string text;
        // The value ends at its zero unit; the length field is not consulted. Text that runs to
        // the end of the block without one is dropped and the search goes on.
        for (; value + 1 < block.size(); value += 2) {
            const std::uint16_t unit = read16(block, value);
            if (unit == 0) {
                return utf8FromUtf16(text);
            }
            text += static_cast<char16_t>(unit);
        }
    }
    return std::nullopt;
}

std::optional<FixedVersion> fixedVersion(const std::string& block) {
    // The signature 0xFEEF04BD in file order.
    const std::string signature("\xBD\x04\xEF\xFE", 4);
    const std::size_t at = block.find(signature);
    // The signature, the structure version and the four version numbers span 24 bytes, and all
    // must be present. The numbers start at offset 8, in the order of the FixedVersion fields.
    if (at == std::string::npos || at + 24 > block.size()) {
        return std::nullopt;
    }
    return FixedVersion{read32(block, at + 8), read32(block, at + 12), read32(block, at + 16),
                        read32(block, at + 20)};
}

}  // namespace installer::test_support
