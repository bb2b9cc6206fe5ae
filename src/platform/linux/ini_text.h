#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// The INI rules of readProfileString applied to a file's bytes already read: UTF-16LE after a
// byte-order mark, else 8-bit text; case-insensitive section and key names; the first match wins;
// at most bufferUnits - 1 UTF-16 units kept. Empty text when nothing matches. Never raises.
namespace installer::platform::linux_host {

std::wstring profileStringFromBytes(std::string_view bytes, std::wstring_view section,
                                    std::wstring_view key, std::size_t bufferUnits);

}  // namespace installer::platform::linux_host
