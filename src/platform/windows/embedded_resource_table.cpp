#include "platform/embedded_resource_table.h"

#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/windows/embedded_resource_names.h"

namespace installer::platform::detail {

namespace {

// The bytes of one resource of this executable; empty when it is missing. Loaded resources stay
// mapped for the whole run.
std::span<const unsigned char> resourceBytes(const wchar_t* name, const wchar_t* type) {
    const HRSRC found = FindResourceW(nullptr, name, type);
    if (found == nullptr) {
        return {};
    }
    const HGLOBAL loaded = LoadResource(nullptr, found);
    const void* data = loaded != nullptr ? LockResource(loaded) : nullptr;
    if (data == nullptr) {
        return {};
    }
    return {static_cast<const unsigned char*>(data), SizeofResource(nullptr, found)};
}

std::wstring wideName(std::string_view name) {
    // Resource names are ASCII: upper-case letters, digits and "_".
    return std::wstring(name.begin(), name.end());
}

// The images of an icon group: its directory (GRPICONDIR) lists each image's RT_ICON id.
void addIconGroup(const EmbeddedResourceName& group, std::vector<EmbeddedResource>& table) {
    const std::wstring name = wideName(group.name);
    const auto directory = resourceBytes(name.c_str(), RT_GROUP_ICON);
    constexpr std::size_t kHeader = 6;
    constexpr std::size_t kEntry = 14;
    if (directory.size() < kHeader) {
        return;
    }
    const std::size_t count = directory[4] | (directory[5] << 8);
    for (std::size_t index = 0; index < count; ++index) {
        const std::size_t entry = kHeader + index * kEntry;
        if (entry + kEntry > directory.size()) {
            return;
        }
        const auto id = static_cast<WORD>(directory[entry + 12] | (directory[entry + 13] << 8));
        const auto image = resourceBytes(MAKEINTRESOURCEW(id), RT_ICON);
        if (!image.empty()) {
            table.push_back({group.name, group.iconGroup, image.data(), image.size()});
        }
    }
}

std::vector<EmbeddedResource> loadTable() {
    std::vector<EmbeddedResource> table;
    for (const EmbeddedResourceName& entry : embeddedResourceNames()) {
        if (!entry.iconGroup.empty()) {
            addIconGroup(entry, table);
            continue;
        }
        const std::wstring name = wideName(entry.name);
        const auto bytes = resourceBytes(name.c_str(), RT_RCDATA);
        if (bytes.data() != nullptr) {
            table.push_back({entry.name, {}, bytes.data(), bytes.size()});
        }
    }
    return table;
}

}  // namespace

std::span<const EmbeddedResource> embeddedResources() {
    // Built once, on first use from any thread; the resources never move.
    static const std::vector<EmbeddedResource> table = loadTable();
    return table;
}

}  // namespace installer::platform::detail
