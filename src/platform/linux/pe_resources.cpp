// Resources of another program read as data: the version block and RT_RCDATA entries, taken from
// the PE resource directory without loading the program.
#include "platform/pe_resources.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/linux/pe_image.h"
#include "platform/linux/pe_resource_directory.h"

namespace installer::platform {

namespace {

// Version blocks are a few kilobytes; anything beyond this is not a version resource.
constexpr std::size_t kLargestVersionBlock = 1u << 20;

class OpenProgram {
  public:
    explicit OpenProgram(const std::filesystem::path& program)
        : descriptor_(::open(program.c_str(), O_RDONLY | O_CLOEXEC)) {
        struct stat status {};
        if (descriptor_ >= 0 && (::fstat(descriptor_, &status) != 0 || !S_ISREG(status.st_mode))) {
            ::close(descriptor_);
            descriptor_ = -1;
        }
        if (descriptor_ >= 0) {
            size_ = static_cast<std::uint64_t>(status.st_size);
        }
    }
    ~OpenProgram() {
        if (descriptor_ >= 0) {
            ::close(descriptor_);
        }
    }
    OpenProgram(const OpenProgram&) = delete;
    OpenProgram& operator=(const OpenProgram&) = delete;

    bool isOpen() const { return descriptor_ >= 0; }
    FileByteSource source() const { return FileByteSource(descriptor_, size_); }

  private:
    int descriptor_ = -1;
    std::uint64_t size_ = 0;
};

}  // namespace

std::optional<VersionResource> readVersionResource(const std::filesystem::path& program) {
    const OpenProgram file(program);
    if (!file.isOpen()) {
        return std::nullopt;
    }
    const FileByteSource source = file.source();
    const auto image = readPeImage(source);
    if (!image) {
        return std::nullopt;
    }
    ResourceLookup lookup =
        findResource(source, *image, kResourceTypeVersion, std::nullopt, kLargestVersionBlock);
    if (lookup.status != ResourceLookup::Status::Found) {
        return std::nullopt;
    }
    return VersionResource(std::move(lookup.data));
}

RcdataResource readRcdataResource(const std::filesystem::path& program, std::uint16_t id,
                                  std::size_t largestSize) {
    RcdataResource result;
    const OpenProgram file(program);
    if (!file.isOpen()) {
        return result;
    }
    const FileByteSource source = file.source();
    const auto image = readPeImage(source);
    if (!image) {
        return result;  // not a module the loader would map as an image resource
    }
    result.programReadable = true;
    ResourceLookup lookup = findResource(source, *image, kResourceTypeRcdata, id, largestSize);
    if (lookup.status == ResourceLookup::Status::Found) {
        result.data = std::move(lookup.data);
    }
    return result;
}

}  // namespace installer::platform
