// Resources of another program through the system's loader, mapped as data only: the version
// block from the version API, RT_RCDATA from the program mapped as an image resource.
#include "platform/pe_resources.h"

#include <windows.h>

#include <cstring>

namespace installer::platform {

namespace {

// The program mapped for its resources only: never run, nothing of it executed.
class ResourceModule {
  public:
    explicit ResourceModule(const std::filesystem::path& program)
        : module_(LoadLibraryExW(program.c_str(), nullptr,
                                 LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE)) {}
    ~ResourceModule() {
        if (module_ != nullptr) {
            FreeLibrary(module_);
        }
    }
    ResourceModule(const ResourceModule&) = delete;
    ResourceModule& operator=(const ResourceModule&) = delete;

    HMODULE get() const { return module_; }

  private:
    HMODULE module_;
};

}  // namespace

std::optional<VersionResource> readVersionResource(const std::filesystem::path& program) {
    DWORD ignored = 0;
    const DWORD size = GetFileVersionInfoSizeW(program.c_str(), &ignored);
    if (size == 0) {
        return std::nullopt;
    }
    std::vector<std::byte> block(size);
    if (!GetFileVersionInfoW(program.c_str(), 0, size, block.data())) {
        return std::nullopt;
    }
    // The system hands back the block followed by room of its own; the block's first word is its
    // length, so the bytes kept are those of the resource itself.
    if (block.size() >= 2) {
        const std::size_t length =
            std::to_integer<std::size_t>(block[0]) | (std::to_integer<std::size_t>(block[1]) << 8);
        if (length >= 2 && length < block.size()) {
            block.resize(length);
        }
    }
    return VersionResource(std::move(block));
}

RcdataResource readRcdataResource(const std::filesystem::path& program, std::uint16_t id,
                                  std::size_t largestSize) {
    RcdataResource result;
    const ResourceModule module(program);
    if (module.get() == nullptr) {
        return result;
    }
    result.programReadable = true;
    const HRSRC resource = FindResourceW(module.get(), MAKEINTRESOURCEW(id), RT_RCDATA);
    if (resource == nullptr) {
        return result;
    }
    const DWORD size = SizeofResource(module.get(), resource);
    if (size > largestSize) {
        return result;
    }
    const HGLOBAL loaded = LoadResource(module.get(), resource);
    const void* bytes = loaded != nullptr ? LockResource(loaded) : nullptr;
    if (bytes == nullptr && size > 0) {
        return result;
    }
    std::vector<std::byte> data(size);
    if (size > 0) {
        std::memcpy(data.data(), bytes, size);
    }
    result.data = std::move(data);
    return result;
}

}  // namespace installer::platform
