#include "platform/files.h"
#include "platform/path_text.h"

#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <optional>
#include <string>

#include "platform/linux/errno_windows_error.h"
#include "platform/linux/wine_prefix.h"

namespace installer::platform {

namespace {

// A drive root is the top of a Windows volume, never a reparse point there; on this host it may
// be reached through the prefix's dosdevices link or be a directory another file system is
// mounted on, and neither may make it look like one.
bool isVolumeRoot(const std::filesystem::path& path) {
    if (path.has_root_path() && !path.has_relative_path()) {
        return true;
    }
    const auto prefix = linux_host::winePrefixDirectory();
    for (const auto& drive : linux_host::driveTable()) {
        if (path == drive.unixDirectory) {
            return true;
        }
        if (prefix) {
            const char upper = static_cast<char>(drive.letter - 'a' + 'A');
            const auto dosdevices = *prefix / "dosdevices";
            if (path == dosdevices / std::string{drive.letter, ':'} ||
                path == dosdevices / std::string{upper, ':'}) {
                return true;
            }
        }
    }
    return false;
}

// Windows refuses a path with a name longer than it allows (255 UTF-16 units) at once, whether or
// not the directories before it exist: ERROR_FILENAME_EXCED_RANGE. Here the file system refuses a
// name of more than NAME_MAX bytes, but lstat says so only when everything before that name
// exists; below a missing directory it says "not found", and the package installer would later
// fail to create the directory. A name over 255 UTF-16 units is over 255 UTF-8 bytes as well, so
// one byte count covers both limits.
bool holdsTooLongName(const std::filesystem::path& path) {
    for (const auto& component : path) {
        if (component.native().size() > NAME_MAX) {
            return true;
        }
    }
    return false;
}

std::vector<std::filesystem::path> nonEmptyComponents(const std::filesystem::path& relative) {
    std::vector<std::filesystem::path> components;
    for (const auto& component : relative) {
        if (!component.empty()) {
            components.push_back(component);
        }
    }
    return components;
}

}  // namespace

ReparseAttribute readReparseAttribute(const std::filesystem::path& path) {
    const auto target = withoutTrailingSeparator(path);
    if (holdsTooLongName(target)) {
        return {windowsErrorFromErrno(ENAMETOOLONG), false};
    }
    struct stat status {};
    if (isVolumeRoot(target)) {
        if (stat(target.c_str(), &status) != 0) {
            return {windowsErrorFromErrno(errno), false};
        }
        return {0, false};
    }
    if (lstat(target.c_str(), &status) != 0) {
        return {windowsErrorFromErrno(errno), false};
    }
    // Only a symbolic link counts. A mount point does not: only root can mount onto a path other
    // processes see, so unlike a junction on Windows it is nothing a user can plant under us,
    // while separately mounted /home or /tmp directories are common and must stay usable.
    return {0, S_ISLNK(status.st_mode)};
}

RootedPath splitAtVolumeRoot(const std::filesystem::path& path) {
    const auto normal = withoutTrailingSeparator(path);
    if (!normal.is_absolute()) {
        return {{}, nonEmptyComponents(normal)};
    }
    const auto components = nonEmptyComponents(normal.relative_path());
    // A drive is reached through its resolved directory or through its dosdevices link; either
    // way the walk starts at the drive root, so nothing above it (the prefix, the link, a mount
    // the prefix happens to live on) is taken for part of the Windows path.
    std::vector<std::filesystem::path> roots;
    const auto prefix = linux_host::winePrefixDirectory();
    for (const auto& drive : linux_host::driveTable()) {
        roots.push_back(drive.unixDirectory);
        if (prefix) {
            roots.push_back(*prefix / "dosdevices" / std::string{drive.letter, ':'});
        }
    }
    std::optional<std::filesystem::path> bestRoot;
    std::size_t bestLength = 0;
    for (const auto& root : roots) {
        const auto rootComponents = nonEmptyComponents(root.lexically_normal().relative_path());
        if (rootComponents.size() > components.size() ||
            (bestRoot && rootComponents.size() <= bestLength)) {
            continue;
        }
        bool isPrefix = true;
        for (std::size_t index = 0; index < rootComponents.size() && isPrefix; ++index) {
            isPrefix = rootComponents[index] == components[index];
        }
        if (isPrefix) {
            bestRoot = root;
            bestLength = rootComponents.size();
        }
    }
    if (!bestRoot) {
        return {normal.root_path(), components};
    }
    return {*bestRoot,
            {components.begin() + static_cast<std::ptrdiff_t>(bestLength), components.end()}};
}

bool canAddEntries(const std::filesystem::path& directory) {
    return access(directory.c_str(), W_OK | X_OK) == 0;
}

}  // namespace installer::platform
