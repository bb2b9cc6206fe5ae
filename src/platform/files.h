#pragma once

#include <filesystem>
#include <vector>

// File attributes and access probes, in the terms Windows uses for them. Callers decide how a
// failure is reported; nothing here raises. Any thread; each call is a few system calls on the
// path and does not block beyond them.
namespace installer::platform {

// What reading a path's attributes without following it gave.
struct ReparseAttribute {
    // 0 when the attributes were read; otherwise the Windows error number of the failure
    // (2 file not found, 3 path not found, 5 access denied, ...).
    int windowsError = 0;
    // Meaningful only when windowsError is 0: the path itself is a reparse point (a symbolic
    // link, a junction, a volume mounted on a directory, any other reparse tag).
    bool reparsePoint = false;
};

// Reads the reparse-point attribute of `path` itself (the last component is not followed).
// A volume root (a drive root such as C:\, the file system root) is never a reparse point.
// A path with a name longer than the system allows fails with 206 (ERROR_FILENAME_EXCED_RANGE)
// even where the directories before that name do not exist.
// Linux host: lstat; a symbolic link is one, a directory on which a file system is mounted is
// not (only root can mount where other processes look). A drive root is resolved first, so the
// prefix's "dosdevices/<letter>:" link itself is never reported. A name of more than NAME_MAX
// (255) bytes is what the file system refuses as too long, and is reported as 206.
ReparseAttribute readReparseAttribute(const std::filesystem::path& path);

// A path split into the root of its volume and the components below it, the way Windows walks
// it: {"C:\", {"Apps", "Vantrell"}} for C:\Apps\Vantrell. Linux host: the root is the Unix
// directory of the drive that reaches the path (the drive with the longest matching directory),
// or "/" when no drive reaches it; a relative path has an empty root. Pure path arithmetic plus
// a read of the prefix's drive table; nothing is opened.
struct RootedPath {
    std::filesystem::path root;
    std::vector<std::filesystem::path> components;
};
RootedPath splitAtVolumeRoot(const std::filesystem::path& path);

// True when the current user may add files and subdirectories to the existing directory
// `directory`. Nothing is created. Windows: opening it for FILE_WRITE_DATA | FILE_APPEND_DATA.
// Linux host: access(W_OK | X_OK), which also says false on a read-only file system.
bool canAddEntries(const std::filesystem::path& directory);

}  // namespace installer::platform
