#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

// The kernel's table of mounts as this process sees it (/proc/self/mountinfo).
namespace installer::platform::linux_host {

// One line of the table, with the octal escapes of its paths (\040 for a space, \011, \012,
// \134) decoded.
struct MountEntry {
    unsigned major = 0;
    unsigned minor = 0;
    std::filesystem::path mountPoint;
    std::string fileSystemType;
};

// The mount that holds `absolutePath` (resolved, lexically normal): the entry whose mount point
// is the longest ancestor of or equal to the path, component by component; among entries with
// the same mount point the last one, which is mounted over the others. `table` is the text of a
// mountinfo file; malformed lines are skipped. Empty optional when no entry holds the path.
std::optional<MountEntry> mountHolding(const std::filesystem::path& absolutePath,
                                       std::string_view table);

// The text of /proc/self/mountinfo; empty optional when it cannot be read.
std::optional<std::string> readMountTable();

}  // namespace installer::platform::linux_host
