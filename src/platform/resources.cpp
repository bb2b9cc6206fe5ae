/*
 * Finds embedded resources by walking the table that detail::embeddedResources() returns, and
 * hands out views of the bytes without copying them. An entry with an empty iconGroup is looked up
 * by its name, any other entry only by its group. Icon images are then ordered by the width in
 * their PNG header.
 */
#include "platform/resources.h"

#include <algorithm>

#include "platform/embedded_resource_table.h"

namespace installer::platform {
namespace {

std::span<const std::byte> bytesOf(const detail::EmbeddedResource& resource) {
    return {reinterpret_cast<const std::byte*>(resource.data), resource.size};
}

// Width of a PNG image from its header, for ordering the icon sizes; 0 when unreadable.
std::size_t pngWidth(std::span<const std::byte> png) {
    constexpr std::size_t kWidthOffset = 16;  // 8-byte signature, IHDR length and type
    if (png.size() < kWidthOffset + 4) {
        return 0;
    }
    std::size_t width = 0;
    for (std::size_t index = 0; index < 4; ++index) {
        // PNG stores the width with its highest byte first, so the bytes 00 00 01 00 give 256.
        width = (width << 8) | std::to_integer<std::size_t>(png[kWidthOffset + index]);
    }
    return width;
}

}  // namespace

std::optional<std::span<const std::byte>> findResource(std::string_view name) {
    for (const detail::EmbeddedResource& resource : detail::embeddedResources()) {
        if (resource.iconGroup.empty() && resource.name == name) {
            return bytesOf(resource);
        }
    }
    return std::nullopt;
}

std::vector<std::span<const std::byte>> findIconGroup(std::string_view name) {
    std::vector<std::span<const std::byte>> images;
    for (const detail::EmbeddedResource& resource : detail::embeddedResources()) {
        if (!resource.iconGroup.empty() && resource.iconGroup == name) {
            images.push_back(bytesOf(resource));
        }
    }
    // Images of equal width stay in table order, and one whose width cannot be read counts as 0
    // and comes first.
    std::stable_sort(images.begin(), images.end(), [](const auto& left, const auto& right) {
        return pngWidth(left) < pngWidth(right);
    });
    return images;
}

std::string assetResourceName(std::string_view fileName) {
    std::string name = "ASSET_";
    for (const char character : fileName) {
        // The test works on single bytes and ignores the locale, so a character of several UTF-8
        // bytes becomes one underscore per byte.
        if (character >= 'a' && character <= 'z') {
            name += static_cast<char>(character - 'a' + 'A');
        } else if ((character >= 'A' && character <= 'Z') ||
                   (character >= '0' && character <= '9')) {
            name += character;
        } else {
            name += '_';
        }
    }
    return name;
}

}  // namespace installer::platform
