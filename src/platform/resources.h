#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string_view>

// Program resources (images, the compressed font, the icon, licence texts) embedded into the
// executable at build time and found by their resource names ("ASSET_LOGO.PNG", "VTR_FONT").
namespace installer::platform {

std::optional<std::span<const std::byte>> findResource(std::string_view name);

}  // namespace installer::platform
