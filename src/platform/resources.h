#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// Program resources embedded into the executable at build time and found by their names: the
// PNG image assets ("ASSET_LOCATION_LIGHT_PNG"), the compressed interface font ("VTR_FONT"), the
// application icon group ("IDI_ICON1") and the licence texts ("LICENSE_ZLIB", ...). The bytes
// live for the whole run of the program; every function here is thread-safe and never blocks.
namespace installer::platform {

// The bytes of the raw-data resource `name`; empty optional when there is none.
std::optional<std::span<const std::byte>> findResource(std::string_view name);

// Every image of the icon group `name` (PNG files, one per size, smallest first); empty when the
// group does not exist.
std::vector<std::span<const std::byte>> findIconGroup(std::string_view name);

// The resource name of an image asset file: "ASSET_" followed by the file name with a-z turned
// into A-Z, A-Z and 0-9 kept and every other character replaced by "_"
// ("slide-skin@2x.png" -> "ASSET_SLIDE_SKIN_2X_PNG").
std::string assetResourceName(std::string_view fileName);

}  // namespace installer::platform
