/*
 * Answers questions about paths by asking the system, without changing anything on disk. The
 * reparse check and the split both drop a trailing separator first, so a link is examined under
 * its own name. The reparse check reports failure as a Win32 error number, with 0 for success.
 */
#include "platform/files.h"
#include "platform/path_text.h"

#include <windows.h>

namespace installer::platform {

namespace {

std::vector<std::filesystem::path> nonEmptyComponents(const std::filesystem::path& relative) {
    std::vector<std::filesystem::path> components;
    for (const auto& component : relative) {
        if (!component.empty() && component != L".") {
            components.push_back(component);
        }
    }
    return components;
}

// The system refuses a name over 255 UTF-16 units; below a missing directory it would say "path
// not found" instead, so the length is checked before asking.
bool holdsTooLongName(const std::filesystem::path& path) {
    for (const auto& component : path.relative_path()) {
        if (component.native().size() > 255) {
            return true;
        }
    }
    return false;
}

}  // namespace

ReparseAttribute readReparseAttribute(const std::filesystem::path& path) {
    const auto target = withoutTrailingSeparator(path);
    if (holdsTooLongName(target)) {
        return {ERROR_FILENAME_EXCED_RANGE, false};
    }
    const DWORD attributes = GetFileAttributesW(target.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        return {static_cast<int>(GetLastError()), false};
    }
    const bool volumeRoot = target.has_root_path() && !target.has_relative_path();
    return {0, !volumeRoot && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0};
}

RootedPath splitAtVolumeRoot(const std::filesystem::path& path) {
    const auto normal = withoutTrailingSeparator(path);
    if (!normal.is_absolute()) {
        // C:x is not absolute, so its root is empty and C: stays among the components.
        return {{}, nonEmptyComponents(normal)};
    }
    return {normal.root_path(), nonEmptyComponents(normal.relative_path())};
}

bool canAddEntries(const std::filesystem::path& directory) {
    // Requesting the rights makes the system check access without creating an entry; opening a
    // directory needs FILE_FLAG_BACKUP_SEMANTICS.
    const HANDLE handle = CreateFileW(directory.c_str(), FILE_ADD_FILE | FILE_ADD_SUBDIRECTORY,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                      nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        return false;
    }
    CloseHandle(handle);
    return true;
}

}  // namespace installer::platform
