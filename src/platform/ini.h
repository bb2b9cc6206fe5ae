#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>

// Private profile (INI) files read with the Windows rules. Windows: GetPrivateProfileStringW.
// Linux: the host's own reader with the same rules: section and key names compare without regard
// to case, the first matching section and key win, the file is UTF-16LE with a byte-order mark or
// 8-bit text. Any thread; blocks for the file read; never raises.
namespace installer::platform {

// The value of `key` in `section`, as Windows returns it into a buffer of `bufferUnits` UTF-16
// units: at most bufferUnits - 1 of them are kept. Empty text when the file, section or key is
// missing or unreadable (the default value).
std::wstring readProfileString(const std::filesystem::path& file, std::wstring_view section,
                               std::wstring_view key, std::size_t bufferUnits);

// The same, from a file's bytes already read (so that a file is read once, however many values
// are taken from it, and its size is bounded by the reader).
std::wstring profileStringFromText(std::string_view bytes, std::wstring_view section,
                                   std::wstring_view key, std::size_t bufferUnits);

}  // namespace installer::platform
