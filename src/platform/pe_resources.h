#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// Resources of another program, read as data (the program is never run or loaded for
// execution). Windows: GetFileVersionInfoW / VerQueryValueW, and LoadLibraryExW as an image
// resource with FindResourceW. Linux: the host's own PE resource reader (VS_VERSIONINFO with its
// fixed info, translation table and UTF-16 StringFileInfo; RT_RCDATA by integer id). Any thread;
// blocks for the file read.
namespace installer::platform {

// VS_FIXEDFILEINFO fields the program checks.
struct FixedFileInfo {
    std::uint32_t signature = 0;  // 0xFEEF04BD in a well-formed resource
    std::uint32_t fileVersionMS = 0;
    std::uint32_t fileVersionLS = 0;
    std::uint32_t productVersionMS = 0;
    std::uint32_t productVersionLS = 0;
};

struct VersionTranslation {
    std::uint16_t language = 0;
    std::uint16_t codePage = 0;
};

class VersionResource {
  public:
    // block: the version block as the system returns it (VS_VERSIONINFO and its children).
    explicit VersionResource(std::vector<std::byte> block) : block_(std::move(block)) {}

    // The fixed file information; empty when the block holds less than its 52 bytes.
    std::optional<FixedFileInfo> fixedInfo() const;
    // "\VarFileInfo\Translation" in order; empty when absent or shorter than one entry.
    std::vector<VersionTranslation> translations() const;
    // "\StringFileInfo\<language><codePage as %04x%04x>\<name>" without its terminator; empty
    // optional when that table or value does not exist.
    std::optional<std::wstring> stringValue(VersionTranslation translation,
                                            std::wstring_view name) const;

  private:
    std::vector<std::byte> block_;
};

// The program's version resource; empty optional when it has none or it cannot be read.
std::optional<VersionResource> readVersionResource(const std::filesystem::path& program);

struct RcdataResource {
    bool programReadable = false;  // false: the file could not be opened as a resource module
    // The bytes of RT_RCDATA resource `id`; empty optional when there is no such resource or it
    // is larger than the limit given.
    std::optional<std::vector<std::byte>> data;
};

RcdataResource readRcdataResource(const std::filesystem::path& program, std::uint16_t id,
                                  std::size_t largestSize);

}  // namespace installer::platform
