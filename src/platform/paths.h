#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Conversion between the Windows text of a path (what the user types, what registry values and
// the package installer hold) and the native path the program opens. On Windows both are the
// same text. On Linux the Windows machine is a Wine prefix: drive letters resolve through its
// dosdevices links, read afresh on every call. Any thread; reads the file system only to resolve
// the drive links and existing names; never raises.
namespace installer::platform {

// "C:\Apps\Vantrell" -> native path. The drive letter may be in either case; "\" and "/" both
// separate segments; empty, "." and ".." segments are resolved as Windows resolves a full path
// (".." never climbs above the drive root). Linux: the drive's resolved Unix directory with the
// segments appended (UTF-8); as under Wine, a segment names an existing entry whose name differs
// only in letter case ("c:\program files" is drive_c/Program Files), and the segments from the
// first one that matches nothing on are appended as written. Empty optional when the text is not an
// absolute drive path
// ("C:\..." or "C:/..."), holds a NUL, or names a drive the machine does not have.
std::optional<std::filesystem::path> nativePathFromWindows(std::wstring_view windowsText);

// Native path -> Windows text ("C:\Apps\Vantrell", "C:\" for a drive root), drive letter in
// upper case, "\" as separator. Linux: the path is made lexically normal (no disk access) and
// given to the drive whose Unix directory is its longest leading part (on a tie, the first
// letter). Empty optional when the path is relative, no drive reaches it, or a name in it cannot
// be written in Windows text (not UTF-8, or holding one of \ : * ? " < > | or a control
// character).
std::optional<std::wstring> windowsTextFromNative(const std::filesystem::path& path);

// The roots of the machine's drives as Windows text ("C:\", "D:\"), in letter order. Linux: the
// prefix's "<letter>:" links that lead to a directory; none without a prefix.
std::vector<std::wstring> driveRoots();

}  // namespace installer::platform
