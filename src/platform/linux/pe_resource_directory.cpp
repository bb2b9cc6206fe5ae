/*
 * Finds one resource in a PE image by descending a three-level tree and copies its bytes out.
 * findResource asks ResourceWalker::entry for one entry per level, and that entry's target,
 * without its flag bit, is the offset used for the next step. Offsets within the tree count from
 * the start of the resource directory, whereas the final data entry holds an RVA that the image
 * maps to a file position. The walk stops at the first level that is malformed or has no match.
 */
#include "platform/linux/pe_resource_directory.h"

namespace installer::platform {

namespace {

constexpr std::uint32_t kSubdirectoryFlag = 0x80000000u;
constexpr std::uint32_t kNameIsStringFlag = 0x80000000u;

struct DirectoryEntry {
    std::uint32_t name = 0;
    std::uint32_t target = 0;
};

class ResourceWalker {
  public:
    ResourceWalker(const ByteSource& source, const PeImage& image)
        : source_(source), image_(image) {}

    // Reads `count` bytes at `offset` from the start of the resource directory.
    bool read(std::uint32_t offset, void* out, std::uint32_t count) const {
        const PeDirectory& directory = image_.resourceDirectory;
        // The subtraction cannot wrap because the first test has already bounded offset; offset +
        // count could. With size 100, offset 98 and count 4, only 2 bytes are left and the read is
        // refused.
        if (offset > directory.size || count > directory.size - offset) {
            return false;
        }
        // Summed in 64 bits, so an address near the 32-bit limit is rejected below instead of
        // wrapping to a low one.
        const std::uint64_t rva = static_cast<std::uint64_t>(directory.address) + offset;
        if (rva > UINT32_MAX) {
            return false;
        }
        const auto file = image_.fileOffset(static_cast<std::uint32_t>(rva), count);
        return file && source_.read(*file, out, count);
    }

    std::optional<std::uint32_t> u32(std::uint32_t offset) const {
        unsigned char bytes[4];
        if (!read(offset, bytes, 4)) {
            return std::nullopt;
        }
        return static_cast<std::uint32_t>(bytes[0]) | (static_cast<std::uint32_t>(bytes[1]) << 8) |
               (static_cast<std::uint32_t>(bytes[2]) << 16) |
               (static_cast<std::uint32_t>(bytes[3]) << 24);
    }

    // The entry of a directory with integer id `id`, or its first entry without an id.
    // Empty optional: the directory is malformed; an entry with target 0 and name 0 never
    // stands for a missing one, `found` says that.
    std::optional<DirectoryEntry> entry(std::uint32_t directory, std::optional<std::uint16_t> id,
                                        bool& found) const {
        found = false;
        // One word holds both counts, named entries in the low half: 0x00030001 means 1 named and
        // 3 numbered, 4 in total. Callers pass directory offsets below 0x80000000, so with at most
        // 131070 entries of 8 bytes the offsets here cannot wrap.
        const auto counts = u32(directory + 12);
        if (!counts) {
            return std::nullopt;
        }
        const std::uint32_t named = *counts & 0xffffu;
        const std::uint32_t numbered = *counts >> 16;
        const std::uint32_t total = named + numbered;
        for (std::uint32_t index = 0; index < total; ++index) {
            const std::uint32_t at = directory + 16 + index * 8;
            const auto name = u32(at);
            const auto target = u32(at + 4);
            if (!name || !target) {
                return std::nullopt;
            }
            // Without an id the first entry matches, even one named by a string. With an id,
            // string-named entries are passed over.
            if (!id || ((*name & kNameIsStringFlag) == 0 && *name == *id)) {
                found = true;
                return DirectoryEntry{*name, *target};
            }
        }
        return DirectoryEntry{};
    }

  private:
    const ByteSource& source_;
    const PeImage& image_;
};

}  // namespace

ResourceLookup findResource(const ByteSource& source, const PeImage& image, std::uint16_t type,
                            std::optional<std::uint16_t> name, std::size_t largestSize) {
    ResourceLookup result;
    if (image.resourceDirectory.size == 0) {
        return result;
    }
    const ResourceWalker walker(source, image);
    // The language level never has an id, so its first entry is taken.
    const std::optional<std::uint16_t> path[] = {type, name, std::nullopt};
    std::uint32_t directory = 0;
    for (std::size_t level = 0; level < 3; ++level) {
        bool found = false;
        const auto entry = walker.entry(directory, path[level], found);
        if (!entry) {
            result.status = ResourceLookup::Status::Malformed;
            return result;
        }
        if (!found) {
            return result;
        }
        const bool subdirectory = (entry->target & kSubdirectoryFlag) != 0;
        // Types and names lead to directories, languages to data entries; anything else is a
        // loop or a corrupt tree.
        if (subdirectory != (level < 2)) {
            result.status = ResourceLookup::Status::Malformed;
            return result;
        }
        // 0x80000018 leads to offset 0x18. After the last level this is the offset of the data
        // entry, not of a directory.
        directory = entry->target & ~kSubdirectoryFlag;
    }
    const auto dataAddress = walker.u32(directory);
    const auto dataSize = walker.u32(directory + 4);
    if (!dataAddress || !dataSize) {
        result.status = ResourceLookup::Status::Malformed;
        return result;
    }
    // Checked before the resize, so a size claimed by the file cannot cause a larger allocation
    // than the caller permits. A size equal to the limit passes.
    if (*dataSize > largestSize) {
        result.status = ResourceLookup::Status::TooLarge;
        return result;
    }
    const auto offset = image.fileOffset(*dataAddress, *dataSize);
    if (!offset) {
        result.status = ResourceLookup::Status::Malformed;
        return result;
    }
    result.data.resize(*dataSize);
    if (!source.read(*offset, result.data.data(), result.data.size())) {
        // The buffer was already resized, so it is emptied to keep data filled only for Found.
        result.data.clear();
        result.status = ResourceLookup::Status::Malformed;
        return result;
    }
    result.status = ResourceLookup::Status::Found;
    return result;
}

}  // namespace installer::platform
