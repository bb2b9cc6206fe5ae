/*
 * Walks the chunks of a PNG held in memory and gives up at the first one that breaks a rule. The
 * helpers read big-endian numbers, compare chunk types and compute checksums; intactPngSize drives
 * them with one offset that moves from the signature to the end. The size read from the first
 * chunk is held back until IEND is accepted.
 */
#include "ui/png_integrity.h"

#include <zlib.h>

#include <array>
#include <cstdint>
#include <limits>

namespace installer {
namespace {

constexpr std::array<unsigned char, 8> kSignature = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
constexpr std::size_t kChunkFrame = 12;  // length, type, CRC
constexpr std::uint32_t kLargestChunk = 0x7fffffffu;

std::uint32_t bigEndian32(const unsigned char* bytes) {
    return (static_cast<std::uint32_t>(bytes[0]) << 24) |
           (static_cast<std::uint32_t>(bytes[1]) << 16) |
           (static_cast<std::uint32_t>(bytes[2]) << 8) | static_cast<std::uint32_t>(bytes[3]);
}

bool typeIs(const unsigned char* type, const char (&name)[5]) {
    return type[0] == name[0] && type[1] == name[1] && type[2] == name[2] && type[3] == name[3];
}

// CRC-32 over `size` bytes, fed to zlib in pieces its length type holds.
std::uint32_t crcOf(const unsigned char* data, std::size_t size) {
    uLong crc = crc32(0L, Z_NULL, 0);
    while (size > 0) {
        const std::size_t piece = std::min<std::size_t>(size, std::numeric_limits<uInt>::max());
        crc = crc32(crc, data, static_cast<uInt>(piece));
        data += piece;
        size -= piece;
    }
    return static_cast<std::uint32_t>(crc);
}

}  // namespace

std::optional<wxSize> intactPngSize(std::span<const std::byte> bytes) {
    const auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
    const std::size_t total = bytes.size();
    // The length test comes first, so the comparison never reads past a short or empty input.
    if (total < kSignature.size() || !std::equal(kSignature.begin(), kSignature.end(), data)) {
        return std::nullopt;
    }
    std::size_t offset = kSignature.size();
    std::optional<wxSize> size;
    bool sawImageData = false;
    while (total - offset >= kChunkFrame) {
        const std::uint32_t length = bigEndian32(data + offset);
        // The loop condition leaves at least 12 bytes, so the subtraction cannot wrap. With 20
        // bytes left, a length of 8 passes and 9 fails.
        if (length > kLargestChunk || length > total - offset - kChunkFrame) {
            return std::nullopt;
        }
        const unsigned char* type = data + offset + 4;
        const unsigned char* content = type + 4;
        // The CRC covers the type and the data but not the length field, and is stored right after
        // the data.
        if (crcOf(type, 4 + static_cast<std::size_t>(length)) != bigEndian32(content + length)) {
            return std::nullopt;
        }
        // Taken before the offset moves on: a 13-byte IHDR at 8 puts the next chunk at 8 + 12 + 13
        // = 33.
        const bool first = offset == kSignature.size();
        offset += kChunkFrame + length;
        if (typeIs(type, "IHDR")) {
            if (!first || length != 13) {
                return std::nullopt;
            }
            const std::uint32_t width = bigEndian32(content);
            const std::uint32_t height = bigEndian32(content + 4);
            if (width == 0 || height == 0 ||
                width > static_cast<std::uint32_t>(std::numeric_limits<int>::max()) ||
                height > static_cast<std::uint32_t>(std::numeric_limits<int>::max())) {
                return std::nullopt;
            }
            size = wxSize(static_cast<int>(width), static_cast<int>(height));
        } else if (first) {
            return std::nullopt;
        } else if (typeIs(type, "IDAT")) {
            sawImageData = true;
        } else if (typeIs(type, "IEND")) {
            // The offset is already past IEND here, so any difference from the total means
            // trailing bytes.
            if (offset != total || !sawImageData) {
                return std::nullopt;
            }
            return size;
        }
    }
    // Fewer than 12 bytes were left and no IEND was met.
    return std::nullopt;
}

}  // namespace installer
