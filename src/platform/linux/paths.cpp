#include "platform/paths.h"

#include <cstddef>
#include <string>
#include <vector>

#include "platform/case_mapping.h"
#include "platform/linux/wine_prefix.h"
#include "platform/unicode_text.h"
#include "platform/windows_path_text.h"

namespace installer::platform {

namespace {

// Characters a Windows path segment cannot carry: a Unix name holding one would be read back as
// another path (a separator, a stream name, a wildcard), so such a path has no Windows text.
bool isUnrepresentableInWindows(wchar_t c) {
    return c < 0x20 || c == L'\\' || c == L':' || c == L'*' || c == L'?' || c == L'"' ||
           c == L'<' || c == L'>' || c == L'|';
}

std::vector<std::filesystem::path> componentsOf(const std::filesystem::path& path) {
    std::vector<std::filesystem::path> components;
    for (const auto& component : path.relative_path()) {
        if (!component.empty()) {
            components.push_back(component);
        }
    }
    return components;
}

// Windows file names ignore letter case and Wine resolves them that way on a Unix file system, so
// the program must land in the directory the Windows side means: the name as stored on disk when
// an entry matches exactly or without regard to case, nothing when none does (it does not exist
// yet and will be created as written).
std::optional<std::string> storedName(const std::filesystem::path& directory,
                                      const std::string& segment) {
    std::error_code error;
    if (std::filesystem::symlink_status(directory / segment, error).type() !=
        std::filesystem::file_type::not_found) {
        return error ? std::nullopt : std::optional<std::string>(segment);
    }
    const auto wanted = wideFromUtf8(segment);
    const auto wantedLower = wanted ? toLowerInvariant(*wanted) : std::nullopt;
    if (!wantedLower) {
        return std::nullopt;
    }
    std::filesystem::directory_iterator entries(directory, error);
    std::optional<std::string> match;
    for (; !error && entries != std::filesystem::directory_iterator(); entries.increment(error)) {
        const std::string name = entries->path().filename().native();
        const auto wide = wideFromUtf8(name);
        const auto lower = wide ? toLowerInvariant(*wide) : std::nullopt;
        // Several names differing only in case: take the first in byte order, the same each time.
        if (lower == wantedLower && (!match || name < *match)) {
            match = name;
        }
    }
    return match;
}

}  // namespace

std::optional<std::filesystem::path> nativePathFromWindows(std::wstring_view windowsText) {
    if (!startsWithDriveRoot(windowsText) || windowsText.find(L'\0') != std::wstring_view::npos) {
        return std::nullopt;
    }
    auto driveDirectory = linux_host::driveDirectory(static_cast<char>(windowsText[0]));
    if (!driveDirectory) {
        return std::nullopt;
    }
    // Segments are resolved the way Windows makes a full path: "." is dropped and ".." removes
    // the previous segment but never climbs above the drive root.
    std::vector<std::string> segments;
    for (const std::wstring_view segment : resolvedDrivePathSegments(windowsText)) {
        auto utf8 = utf8FromWide(segment);
        if (!utf8) {
            return std::nullopt;
        }
        segments.push_back(std::move(*utf8));
    }
    std::filesystem::path native = std::move(*driveDirectory);
    bool existing = true;
    for (const auto& segment : segments) {
        if (existing) {
            auto stored = storedName(native, segment);
            existing = stored.has_value();
            native /= existing ? *stored : segment;
        } else {
            native /= segment;
        }
    }
    return native;
}

std::optional<std::wstring> windowsTextFromNative(const std::filesystem::path& path) {
    if (!path.is_absolute()) {
        return std::nullopt;
    }
    const auto components = componentsOf(path.lexically_normal());
    const linux_host::DriveMapping* best = nullptr;
    std::size_t bestLength = 0;
    const auto drives = linux_host::driveTable();
    for (const auto& drive : drives) {
        const auto driveComponents = componentsOf(drive.unixDirectory);
        if (driveComponents.size() > components.size() ||
            (best != nullptr && driveComponents.size() <= bestLength)) {
            continue;
        }
        bool isPrefix = true;
        for (std::size_t index = 0; index < driveComponents.size(); ++index) {
            if (driveComponents[index] != components[index]) {
                isPrefix = false;
                break;
            }
        }
        if (isPrefix) {
            best = &drive;
            bestLength = driveComponents.size();
        }
    }
    if (best == nullptr) {
        return std::nullopt;
    }
    std::wstring text;
    text.push_back(static_cast<wchar_t>(best->letter - 'a' + 'A'));
    text += L":\\";
    for (std::size_t index = bestLength; index < components.size(); ++index) {
        auto segment = wideFromUtf8(components[index].native());
        if (!segment) {
            return std::nullopt;
        }
        for (const wchar_t c : *segment) {
            if (isUnrepresentableInWindows(c)) {
                return std::nullopt;
            }
        }
        if (index > bestLength) {
            text.push_back(L'\\');
        }
        text += *segment;
    }
    return text;
}

std::vector<std::wstring> driveRoots() {
    std::vector<std::wstring> roots;
    for (const auto& drive : linux_host::driveTable()) {
        roots.push_back(std::wstring{static_cast<wchar_t>(drive.letter - 'a' + 'A'), L':', L'\\'});
    }
    return roots;
}

}  // namespace installer::platform
