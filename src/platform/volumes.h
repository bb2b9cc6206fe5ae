#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

// The volume under a directory and the system temporary directory. Nothing here raises except
// where stated; callers turn an empty answer into their own failure. Any thread; reads system
// tables and the file system, does not block beyond that.
namespace installer::platform {

// What the system says about the volume holding one existing directory.
struct VolumeDetails {
    // Stable identity of the volume, UTF-8. Windows: the volume GUID path, else the volume
    // root. Linux host: the file system UUID when /dev/disk/by-uuid names the mount's device,
    // else "dev:<major>:<minor>".
    std::string identity;
    // The root shown to the user, UTF-8 Windows text where there is one ("C:\"). Linux host: the
    // drive root when the mount lies at or above the drive's Unix directory, else the mount
    // point's Windows text, else (no drive reaches it) the mount point's Unix path.
    std::string displayRoot;
    std::uint64_t freeBytes = 0;   // free space the current user may fill
    bool readOnly = false;         // the volume refuses writes
    bool keepsAccessLists = true;  // the file system stores access-control lists
};

// Reads the volume holding `existingDirectory`. Empty optional when its root, flags, identity or
// free space cannot be read. Linux host: the mount containing the path is the one in
// /proc/self/mountinfo with the longest mount point that is an ancestor of (or equals) the
// resolved path; read-only from statvfs; FAT-family file systems (vfat, msdos, exfat) keep no
// access lists; free bytes are f_bavail x f_frsize.
std::optional<VolumeDetails> volumeDetails(const std::filesystem::path& existingDirectory);

// The system temporary directory by the system's own rules (Windows: TMP, TEMP, the profile,
// the Windows directory; Linux host: TMPDIR, else /tmp). Raises std::filesystem::filesystem_error
// when the rules give no usable directory.
std::filesystem::path systemTemporaryDirectory();

}  // namespace installer::platform
