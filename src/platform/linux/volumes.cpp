#include "platform/volumes.h"

#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/sysmacros.h>

#include <limits>
#include <string_view>
#include <system_error>

#include "platform/linux/mount_table.h"
#include "platform/linux/wine_prefix.h"
#include "platform/path_text.h"
#include "platform/paths.h"

namespace installer::platform {

namespace {

// The UUID under which udev names the block device, when it does; identities must stay the
// same across mounts of one file system, which a device number alone does not promise.
std::optional<std::string> fileSystemUuid(unsigned major, unsigned minor) {
    std::error_code error;
    std::filesystem::directory_iterator links("/dev/disk/by-uuid", error);
    if (error) {
        return std::nullopt;
    }
    const dev_t wanted = makedev(major, minor);
    for (const auto& link : links) {
        struct stat device {};
        if (stat(link.path().c_str(), &device) == 0 && S_ISBLK(device.st_mode) &&
            device.st_rdev == wanted) {
            return link.path().filename().string();
        }
    }
    return std::nullopt;
}

bool isAncestorOrSame(const std::filesystem::path& ancestor, const std::filesystem::path& path) {
    auto pathIterator = path.begin();
    for (const auto& component : ancestor) {
        if (component.empty()) {
            continue;
        }
        if (pathIterator == path.end() || *pathIterator != component) {
            return false;
        }
        ++pathIterator;
    }
    return true;
}

// A mount at or above the drive's directory is the drive itself to Windows (C:\); a mount
// below it is a volume mounted on a folder of the drive, shown by that folder's path.
std::string displayRootOf(const std::filesystem::path& directory,
                          const std::filesystem::path& mountPoint) {
    if (const auto text = windowsTextFromNative(directory); text && !text->empty()) {
        const auto driveDirectory = linux_host::driveDirectory(static_cast<char>((*text)[0]));
        if (driveDirectory && isAncestorOrSame(mountPoint, *driveDirectory)) {
            std::string root{static_cast<char>((*text)[0]), ':', '\\'};
            return root;
        }
    }
    return shownPath(mountPoint);
}

}  // namespace

std::optional<VolumeDetails> volumeDetails(const std::filesystem::path& existingDirectory) {
    std::error_code error;
    const auto directory = std::filesystem::canonical(existingDirectory, error);
    if (error) {
        return std::nullopt;
    }
    const auto table = linux_host::readMountTable();
    if (!table) {
        return std::nullopt;
    }
    const auto mount = linux_host::mountHolding(directory, *table);
    if (!mount) {
        return std::nullopt;
    }
    struct statvfs space {};
    if (statvfs(directory.c_str(), &space) != 0) {
        return std::nullopt;
    }

    VolumeDetails details;
    if (auto uuid = fileSystemUuid(mount->major, mount->minor)) {
        details.identity = std::move(*uuid);
    } else {
        details.identity =
            "dev:" + std::to_string(mount->major) + ":" + std::to_string(mount->minor);
    }
    details.displayRoot = displayRootOf(directory, mount->mountPoint);
    const std::uint64_t blocks = space.f_bavail;
    const std::uint64_t blockSize = space.f_frsize;
    const std::uint64_t maximum = std::numeric_limits<std::uint64_t>::max();
    details.freeBytes =
        blockSize != 0 && blocks > maximum / blockSize ? maximum : blocks * blockSize;
    details.readOnly = (space.f_flag & ST_RDONLY) != 0;
    const std::string_view type = mount->fileSystemType;
    details.keepsAccessLists = type != "vfat" && type != "msdos" && type != "exfat";
    return details;
}

std::filesystem::path systemTemporaryDirectory() {
    return std::filesystem::temp_directory_path();
}

}  // namespace installer::platform
