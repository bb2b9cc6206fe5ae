#pragma once

// What each host supplies to the host-neutral part of DirectoryHandle (directory_handle.cpp).

#include <filesystem>
#include <optional>
#include <span>
#include <string_view>

namespace installer::platform {

// Fills `bytes` from the system's cryptographic random source; false when it could not.
bool fillRandomBytes(std::span<unsigned char> bytes);

// The UTF-8 text as the name of one entry directly in a directory; none when the host cannot
// name an entry so.
std::optional<std::filesystem::path> entryNameFromUtf8(std::string_view utf8);

}  // namespace installer::platform
