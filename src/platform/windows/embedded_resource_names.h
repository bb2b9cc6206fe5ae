#pragma once

#include <span>
#include <string_view>

// The names of the program's resources in the Windows build, written at build time by
// tools/embed-resources from the same arguments that give the Linux build its table of bytes.
// The bytes themselves are resources of the executable (RCDATA, and ICON groups).
namespace installer::platform::detail {

struct EmbeddedResourceName {
    std::string_view name;
    std::string_view iconGroup;  // the group's name for an icon group, empty otherwise
};

std::span<const EmbeddedResourceName> embeddedResourceNames();

}  // namespace installer::platform::detail
