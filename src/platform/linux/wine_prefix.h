#pragma once

#include <filesystem>
#include <optional>
#include <vector>

// The Wine prefix that stands for the Windows machine on a Linux host. Everything here is read
// afresh on each call (no caching), so a change of WINEPREFIX or of the prefix's drive links is
// seen at once. Any thread; reads the environment and the file system, does not block otherwise.
namespace installer::platform::linux_host {

// The prefix directory: WINEPREFIX when it is set and not empty, else "$HOME/.wine" (the
// password database's home directory when HOME is unset). Empty optional when WINEPREFIX is a
// relative path (Wine itself refuses one) or no home directory is known. The directory may not
// exist: callers treat a missing prefix as "no Windows here".
std::optional<std::filesystem::path> winePrefixDirectory();

// One drive of the prefix: a "<letter>:" link in <prefix>/dosdevices and the directory it
// resolves to (all links followed, absolute, lexically normal).
struct DriveMapping {
    char letter;  // 'a'..'z', lower case
    std::filesystem::path unixDirectory;
};

// The drives of the current prefix in letter order. Links that are dangling or do not lead to a
// directory, and entries that are not "<letter>:" (serial ports, "c::" device links), are left
// out. No prefix, or no dosdevices directory: an empty table.
std::vector<DriveMapping> driveTable();

// The Unix directory of one drive letter (either case); empty optional when the prefix has no
// such drive.
std::optional<std::filesystem::path> driveDirectory(char letter);

}  // namespace installer::platform::linux_host
