#pragma once

#include <filesystem>

// Where the download cache lives: the default root in the per-user data directory, and the
// small file that remembers a root the user chose after a space or cache failure. GUI thread
// (start-up and the flow controller); each call is a few file-system operations.
namespace installer {

// The remembered cache root, in the per-user data directory.
inline constexpr const char* kCacheLocationFileName = "installer-cache-location.txt";
// The default cache root's folder in the per-user data directory.
inline constexpr const char* kDefaultCacheFolderName = "installer-cache";

// The per-user data directory: the toolkit's user-local data directory, which the application
// name places ("VantrellInstaller"; on a Linux host $XDG_DATA_HOME/VantrellInstaller once
// prepareApplicationObject has run). Never raises.
std::filesystem::path installerDataDirectory();

// installerDataDirectory() / "installer-cache", weakly canonical when that is absolute, else as
// built. Never raises.
std::filesystem::path defaultCacheDirectory();

// The cache root remembered in `cacheLocationFile`, or `fallback` when the file is missing, not
// a regular file (a link to one included), over 4096 bytes, empty, holds NUL, CR or LF before its
// trailing line breaks (trailing CR and LF are ignored), is not an absolute path, names a root or
// drive the machine does not have, or cannot be read. The text is UTF-8: a native absolute path
// ("/srv/cache"), or Windows text ("D:\Cache") that is returned as the native path its drive maps
// to. The directory itself is not checked further (the preflight does that). Never raises.
std::filesystem::path chooseCacheDirectory(const std::filesystem::path& cacheLocationFile,
                                           const std::filesystem::path& fallback);

// installerDataDirectory() / "installer-cache-location.txt".
std::filesystem::path cacheLocationFilePath();

// Writes the UTF-8 bytes of `directory` (no line break, no byte-order mark) to `file`, creating
// its directory with missing parents; any failure ends it silently. The one-argument form
// writes cacheLocationFilePath().
void rememberCacheDirectory(const std::filesystem::path& directory,
                            const std::filesystem::path& file);
void rememberCacheDirectory(const std::filesystem::path& directory);

}  // namespace installer
