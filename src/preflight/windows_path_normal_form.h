#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace installer {

// The lexical normal form of an absolute drive path in Windows text, built from the text alone
// (no disk access, so the letter case stays as typed): "/" becomes "\", empty and "." segments
// are dropped, ".." takes away the segment before it (never the drive root), no trailing
// separator except on a drive root, drive letter in upper case.
//   "c:/Apps//X/./y/../" -> "c:" is upper-cased: "C:\Apps\X";  "D:\" -> "D:\"
// No value when the text is not "<letter>:" followed by a separator. Pure; any thread.
std::optional<std::wstring> lexicalNormalWindowsText(std::wstring_view text);

}  // namespace installer
