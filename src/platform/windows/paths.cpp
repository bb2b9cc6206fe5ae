/*
 * Converts between Windows path text and native paths and lists the drive roots. Both conversions
 * normalise through lexicalNormalWindowsText and then count on a leading drive such as "C:\"; only
 * the one from text also requires that drive to exist.
 */
#include "platform/paths.h"

#include <windows.h>

#include "platform/windows_path_text.h"

namespace installer::platform {

namespace {

bool driveExists(wchar_t letter) {
    const wchar_t upper = letter >= L'a' ? static_cast<wchar_t>(letter - L'a' + L'A') : letter;
    // Bit 0 stands for A, so "c" becomes "C" and tests bit 2. The letter must be A to Z in either
    // case, or the shift is meaningless.
    return (GetLogicalDrives() & (1u << (upper - L'A'))) != 0;
}

// Characters no Windows path segment carries (separators are split off before this).
bool isUnrepresentable(wchar_t c) {
    return c < 0x20 || c == L':' || c == L'*' || c == L'?' || c == L'"' || c == L'<' || c == L'>' ||
           c == L'|';
}

}  // namespace

std::optional<std::filesystem::path> nativePathFromWindows(std::wstring_view windowsText) {
    // System calls take the path as null-terminated text and would silently use only the part
    // before an embedded null.
    if (windowsText.find(L'\0') != std::wstring_view::npos) {
        return std::nullopt;
    }
    const std::optional<std::wstring> normal = lexicalNormalWindowsText(windowsText);
    if (!normal || !driveExists((*normal)[0])) {
        return std::nullopt;
    }
    return std::filesystem::path(*normal);
}

std::optional<std::wstring> windowsTextFromNative(const std::filesystem::path& path) {
    const std::optional<std::wstring> normal = lexicalNormalWindowsText(path.native());
    if (!normal) {
        return std::nullopt;  // relative, or not on a drive (a network path, a device path)
    }
    // Starts after "C:\", whose own colon would be refused; in "C:\a:b" the colon at index 4 is.
    for (std::size_t at = 3; at < normal->size(); ++at) {
        const wchar_t c = (*normal)[at];
        if (c != L'\\' && isUnrepresentable(c)) {
            return std::nullopt;
        }
    }
    return normal;
}

std::vector<std::wstring> driveRoots() {
    std::vector<std::wstring> roots;
    const DWORD drives = GetLogicalDrives();
    for (wchar_t letter = L'A'; letter <= L'Z'; ++letter) {
        if ((drives & (1u << (letter - L'A'))) != 0) {
            roots.push_back(std::wstring{letter, L':', L'\\'});
        }
    }
    return roots;
}

}  // namespace installer::platform
