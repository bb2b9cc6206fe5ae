/*
 * Parses the headers of a PE image into a PeImage and maps virtual addresses to file offsets.
 * readPeImage follows the chain from the DOS header to the PE signature, COFF header, optional
 * header, data directories and section table, each step locating the next. All bytes come through
 * ByteSource::read, which refuses ranges outside the source, so a truncated header ends the parse
 * with an empty optional. fileOffset then works on the collected sections alone, without reading
 * again.
 */
#include "platform/linux/pe_image.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace installer::platform {

namespace {

constexpr std::uint16_t kPe32Magic = 0x10b;
constexpr std::uint16_t kPe32PlusMagic = 0x20b;
constexpr std::size_t kSecurityDirectoryIndex = 4;
constexpr std::size_t kResourceDirectoryIndex = 2;
constexpr std::uint16_t kMostSections = 96;  // the loader's own limit

// Builds the value from single bytes, low byte first, so the result does not depend on the host's
// byte order: 4d 5a reads as 0x5a4d.
std::optional<std::uint16_t> readU16(const ByteSource& source, std::uint64_t offset) {
    unsigned char bytes[2];
    if (!source.read(offset, bytes, sizeof bytes)) {
        return std::nullopt;
    }
    return static_cast<std::uint16_t>(bytes[0] | (bytes[1] << 8));
}

std::optional<std::uint32_t> readU32(const ByteSource& source, std::uint64_t offset) {
    unsigned char bytes[4];
    if (!source.read(offset, bytes, sizeof bytes)) {
        return std::nullopt;
    }
    // Each byte is widened before shifting; a top byte of 0x80 or more shifted by 24 would not fit
    // a signed int.
    return static_cast<std::uint32_t>(bytes[0]) | (static_cast<std::uint32_t>(bytes[1]) << 8) |
           (static_cast<std::uint32_t>(bytes[2]) << 16) |
           (static_cast<std::uint32_t>(bytes[3]) << 24);
}

}  // namespace

bool MemoryByteSource::read(std::uint64_t offset, void* out, std::size_t count) const {
    // Written as a subtraction because offset + count could wrap around; the first test ensures
    // that size_ - offset does not.
    if (offset > size_ || count > size_ - offset) {
        return false;
    }
    // An empty source may have a null data_, which must not be given to memcpy even for zero
    // bytes.
    if (count != 0) {
        std::memcpy(out, data_ + offset, count);
    }
    return true;
}

// The bound is the size given at construction, not the file's current length. After a failure
// `out` may already be partly filled.
bool FileByteSource::read(std::uint64_t offset, void* out, std::size_t count) const {
    if (offset > size_ || count > size_ - offset) {
        return false;
    }
    auto* target = static_cast<unsigned char*>(out);
    while (count > 0) {
        // pread leaves the descriptor's own file position alone and may return fewer bytes than
        // asked, hence the loop.
        const ssize_t got = ::pread(descriptor_, target, count, static_cast<off_t>(offset));
        if (got < 0 && errno == EINTR) {
            continue;
        }
        // Zero means the file ended early, for example because it shrank after its size was taken.
        if (got <= 0) {
            return false;
        }
        target += got;
        offset += static_cast<std::uint64_t>(got);
        count -= static_cast<std::size_t>(got);
    }
    return true;
}

// The first section whose raw data covers the range decides. With virtualAddress 0x1000, rawOffset
// 0x400 and rawSize 0x200, 16 bytes at rva 0x1010 end at 0x1020, below 0x1200, and map to file
// offset 0x410.
std::optional<std::uint64_t> PeImage::fileOffset(std::uint32_t rva, std::uint32_t count) const {
    for (const PeSection& section : sections) {
        const std::uint64_t start = section.virtualAddress;
        // Bounded by rawSize, not virtualSize: memory beyond the raw data is zero-filled by the
        // loader and has no bytes in the file.
        const std::uint64_t rawEnd = start + section.rawSize;
        const std::uint64_t end = rva + static_cast<std::uint64_t>(count);
        if (rva >= start && end <= rawEnd) {
            const std::uint64_t offset = section.rawOffset + (rva - start);
            if (offset + count <= fileSize) {
                return offset;
            }
            return std::nullopt;
        }
    }
    return std::nullopt;
}

std::optional<PeImage> readPeImage(const ByteSource& source) {
    PeImage image;
    image.fileSize = source.size();
    const auto mz = readU16(source, 0);
    const auto peOffset = readU32(source, 0x3c);
    if (!mz || *mz != 0x5a4d || !peOffset) {
        return std::nullopt;
    }
    const auto signature = readU32(source, *peOffset);
    if (!signature || *signature != 0x00004550) {
        return std::nullopt;
    }
    const std::uint64_t coff = static_cast<std::uint64_t>(*peOffset) + 4;
    const auto sectionCount = readU16(source, coff + 2);
    const auto optionalSize = readU16(source, coff + 16);
    if (!sectionCount || !optionalSize || *sectionCount > kMostSections) {
        return std::nullopt;
    }
    const std::uint64_t optional = coff + 20;
    const auto magic = readU16(source, optional);
    if (!magic || (*magic != kPe32Magic && *magic != kPe32PlusMagic)) {
        return std::nullopt;
    }
    // The two formats differ by 16 bytes here because PE32+ widens four stack and heap sizes from
    // 4 to 8 bytes each.
    const std::uint64_t countOffset = optional + (*magic == kPe32Magic ? 92 : 108);
    const std::uint64_t directories = countOffset + 4;
    const auto directoryCount = readU32(source, countOffset);
    // The first comparison must come before the subtraction, which would otherwise wrap. A PE32+
    // optional header of 240 bytes leaves 240 - 112 = 128 bytes, room for 16 entries of 8.
    if (!directoryCount || directories > optional + *optionalSize ||
        static_cast<std::uint64_t>(*directoryCount) * 8 > optional + *optionalSize - directories) {
        return std::nullopt;
    }
    image.checksumOffset = optional + 64;

    // An entry beyond the declared count is an empty directory, not an error; an empty optional is
    // kept for a failed read.
    auto directory = [&](std::size_t index) -> std::optional<PeDirectory> {
        if (index >= *directoryCount) {
            return PeDirectory{};
        }
        const auto address = readU32(source, directories + index * 8);
        const auto size = readU32(source, directories + index * 8 + 4);
        if (!address || !size) {
            return std::nullopt;
        }
        return PeDirectory{*address, *size};
    };
    const auto security = directory(kSecurityDirectoryIndex);
    const auto resources = directory(kResourceDirectoryIndex);
    if (!security || !resources) {
        return std::nullopt;
    }
    // When the image declares too few entries to include this one, the offset stays 0.
    if (*directoryCount > kSecurityDirectoryIndex) {
        image.securityEntryOffset = directories + kSecurityDirectoryIndex * 8;
    }
    image.resourceDirectory = *resources;

    // The table's place follows from the declared optional header size, not from the number of
    // directories.
    const std::uint64_t sectionTable = optional + *optionalSize;
    for (std::uint16_t index = 0; index < *sectionCount; ++index) {
        const std::uint64_t entry = sectionTable + static_cast<std::uint64_t>(index) * 40;
        const auto virtualSize = readU32(source, entry + 8);
        const auto virtualAddress = readU32(source, entry + 12);
        const auto rawSize = readU32(source, entry + 16);
        const auto rawOffset = readU32(source, entry + 20);
        if (!virtualSize || !virtualAddress || !rawSize || !rawOffset) {
            return std::nullopt;
        }
        // The file stores virtual size before virtual address; PeSection takes them the other way
        // round.
        image.sections.push_back({*virtualAddress, *virtualSize, *rawOffset, *rawSize});
    }
    image.headersEnd = sectionTable + static_cast<std::uint64_t>(*sectionCount) * 40;
    // The loop reads only the first 24 bytes of each 40-byte entry, so this check catches a last
    // entry cut short after them.
    if (image.headersEnd > image.fileSize) {
        return std::nullopt;
    }

    // The certificate table is addressed by file offset and must lie inside the file, after the
    // headers, so that leaving it out of the image digest leaves every header field in.
    if (security->size != 0) {
        // Held in 64 bits so that adding the size cannot wrap past the file-size check.
        const std::uint64_t start = security->address;
        if (start < image.headersEnd || start + security->size > image.fileSize) {
            return std::nullopt;
        }
        image.certificateTable = *security;
    }
    return image;
}

}  // namespace installer::platform
