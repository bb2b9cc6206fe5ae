#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

// Conversion between the Windows text of a path (what the user types, what registry values and
// the package installer hold) and the native path the program opens. On Windows both are the
// same text. On Linux the Windows machine is a Wine prefix: drive letters resolve through its
// dosdevices links.
namespace installer::platform {

// "C:\Apps\Vantrell" -> native path. Empty optional when the drive is unknown or the text is not
// an absolute drive path.
std::optional<std::filesystem::path> nativePathFromWindows(std::wstring_view windowsText);

// Native path -> Windows text ("C:\Apps\Vantrell"). Empty optional when no drive reaches it.
std::optional<std::wstring> windowsTextFromNative(const std::filesystem::path& path);

}  // namespace installer::platform
