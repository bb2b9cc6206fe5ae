#pragma once

#include <filesystem>
#include <string>

namespace installer {

// A path as messages show it (UTF-8): its Windows text ("C:\Apps\Vantrell") where it has one
// (platform::windowsTextFromNative), otherwise the native path, converted from the system's own
// encoding of paths rather than from any narrow code page. Any thread.
std::string shownPath(const std::filesystem::path& path);

}  // namespace installer
