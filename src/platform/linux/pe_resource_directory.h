#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "platform/linux/pe_image.h"

// Finds one resource in the resource directory of a PE image: type, then name, then language,
// as the loader walks it. Every offset is checked against the resource directory and the file.
// Pure; any thread; reads through the byte source.
namespace installer::platform {

inline constexpr std::uint16_t kResourceTypeRcdata = 10;
inline constexpr std::uint16_t kResourceTypeVersion = 16;

struct ResourceLookup {
    enum class Status { Found, Missing, TooLarge, Malformed };
    Status status = Status::Missing;
    std::vector<std::byte> data;  // the resource's bytes when Found
};

// The resource of integer `type` and integer `name` (or, without a name, the first entry of that
// type), in its first language. Data larger than `largestSize` is not read (TooLarge).
ResourceLookup findResource(const ByteSource& source, const PeImage& image, std::uint16_t type,
                            std::optional<std::uint16_t> name, std::size_t largestSize);

}  // namespace installer::platform
