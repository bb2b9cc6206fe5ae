#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Windows path text as the user and the system write it ("C:\Apps\Vantrell企业版"), read from
// the text alone: no disk access, no conversion to a native path. The one place that says what a
// separator, a drive letter, a drive root and the lexical normal form of such text are. Pure;
// any thread.
namespace installer::platform {

// "\" or "/": Windows accepts both between path segments.
constexpr bool isWindowsSeparator(wchar_t c) {
    return c == L'\\' || c == L'/';
}
constexpr bool isWindowsSeparator(char c) {
    return c == '\\' || c == '/';
}

// A letter that can name a drive: ASCII A-Z in either case.
constexpr bool isDriveLetter(wchar_t c) {
    return (c >= L'A' && c <= L'Z') || (c >= L'a' && c <= L'z');
}
constexpr bool isDriveLetter(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

// True when the text starts with "<letter>:" and a separator: an absolute drive path.
bool startsWithDriveRoot(std::wstring_view text);
bool startsWithDriveRoot(std::string_view text);

// True for the root of a drive alone: "<letter>:" with or without one separator ("D:", "D:\").
bool isDriveRoot(std::wstring_view text);

// The segments after the drive root of an absolute drive path, resolved the way Windows makes a
// full path: empty and "." segments dropped, ".." takes away the segment before it and never
// climbs above the root. Views into text. Empty when the text is not an absolute drive path.
std::vector<std::wstring_view> resolvedDrivePathSegments(std::wstring_view text);

// The lexical normal form of an absolute drive path: the resolved segments joined by "\" after
// the drive root, no trailing separator except on a drive root, the drive letter in upper case
// and every other letter as typed.
//   "c:/Apps//X/./y/../" -> "C:\Apps\X";  "D:\" -> "D:\"
// No value when the text is not "<letter>:" followed by a separator.
std::optional<std::wstring> lexicalNormalWindowsText(std::wstring_view text);

}  // namespace installer::platform
