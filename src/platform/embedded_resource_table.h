#pragma once

#include <cstddef>
#include <span>
#include <string_view>

// The table of embedded resources, written at build time by tools/embed-resources. Only
// src/platform/resources.cpp reads it; everything else goes through platform/resources.h.
namespace installer::platform::detail {

struct EmbeddedResource {
    std::string_view name;
    std::string_view iconGroup;  // the group's name for an icon image, empty otherwise
    const unsigned char* data;
    std::size_t size;
};

std::span<const EmbeddedResource> embeddedResources();

}  // namespace installer::platform::detail
