/*
 * Locates the Wine prefix and resolves its dosdevices links to Unix directories, either as a whole
 * table or for one letter. driveTable() and driveDirectory() both start from winePrefixDirectory()
 * and give an empty result without a prefix. Both accept only links that canonical() can resolve
 * to a directory, and both prefer a lower-case link, so they must be changed together to keep
 * agreeing.
 */
#include "platform/linux/wine_prefix.h"

#include <pwd.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <system_error>

namespace installer::platform::linux_host {

namespace {

std::optional<std::filesystem::path> homeDirectory() {
    // An empty HOME counts as unset and falls through to the password database.
    if (const char* home = std::getenv("HOME"); home != nullptr && *home != '\0') {
        return std::filesystem::path(home);
    }
    // Thread-safe lookup: getpwuid shares a static buffer with other callers.
    long bufferSize = sysconf(_SC_GETPW_R_SIZE_MAX);
    // sysconf returns -1 when it knows no limit, in which case 16384 bytes are used.
    std::string buffer(bufferSize > 0 ? static_cast<std::size_t>(bufferSize) : 16384, '\0');
    passwd entry{};
    passwd* result = nullptr;
    // A user without an entry is no error: the call returns 0 and leaves result null, so both are
    // checked. pw_dir points into buffer and has to be copied into a path before returning.
    if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &result) != 0 ||
        result == nullptr || result->pw_dir == nullptr || *result->pw_dir == '\0') {
        return std::nullopt;
    }
    return std::filesystem::path(result->pw_dir);
}

char lowerDriveLetter(char letter) {
    if (letter >= 'A' && letter <= 'Z') {
        return static_cast<char>(letter - 'A' + 'a');
    }
    return letter;
}

}  // namespace

std::optional<std::filesystem::path> winePrefixDirectory() {
    if (const char* prefix = std::getenv("WINEPREFIX"); prefix != nullptr && *prefix != '\0') {
        std::filesystem::path path(prefix);
        if (!path.is_absolute()) {
            return std::nullopt;
        }
        return path.lexically_normal();
    }
    auto home = homeDirectory();
    if (!home || !home->is_absolute()) {
        return std::nullopt;
    }
    return (*home / ".wine").lexically_normal();
}

std::vector<DriveMapping> driveTable() {
    std::vector<DriveMapping> drives;
    struct Found {
        DriveMapping drive;
        bool upperCaseLink;
    };
    std::vector<Found> found;
    const auto prefix = winePrefixDirectory();
    if (!prefix) {
        return drives;
    }
    std::error_code error;
    // With the error code, a missing dosdevices directory is reported through error instead of an
    // exception.
    std::filesystem::directory_iterator entries(*prefix / "dosdevices", error);
    if (error) {
        return drives;
    }
    for (const auto& entry : entries) {
        const std::string name = entry.path().filename().string();
        // Lets "c:" through, but not "c::" or "com1".
        if (name.size() != 2 || name[1] != ':') {
            continue;
        }
        const char letter = lowerDriveLetter(name[0]);
        if (letter < 'a' || letter > 'z') {
            continue;
        }
        std::error_code resolveError;
        auto target = std::filesystem::canonical(entry.path(), resolveError);
        // canonical() fails on a dangling link; is_directory() then reuses resolveError, which is
        // why it is tested again.
        if (resolveError || !std::filesystem::is_directory(target, resolveError) || resolveError) {
            continue;
        }
        found.push_back({{letter, std::move(target)}, name[0] != letter});
    }
    // Wine names its links in lower case; an upper-case twin of one names the same drive and
    // yields to it, as in driveDirectory.
    std::sort(found.begin(), found.end(), [](const Found& a, const Found& b) {
        // Since false sorts before true, "C:", "c:" and "d:" come out as c from "c:", c from "C:",
        // then d. unique() below keeps the first of each run, so without this order the upper-case
        // link could win.
        return a.drive.letter != b.drive.letter ? a.drive.letter < b.drive.letter
                                                : a.upperCaseLink < b.upperCaseLink;
    });
    for (auto& each : found) {
        drives.push_back(std::move(each.drive));
    }
    drives.erase(std::unique(drives.begin(), drives.end(),
                             [](const DriveMapping& a, const DriveMapping& b) {
                                 return a.letter == b.letter;
                             }),
                 drives.end());
    return drives;
}

std::optional<std::filesystem::path> driveDirectory(char letter) {
    const char wanted = lowerDriveLetter(letter);
    // Also guarantees the range that the upper-case conversion below relies on, as in 'c' - 'a' +
    // 'A' = 'C'.
    if (wanted < 'a' || wanted > 'z') {
        return std::nullopt;
    }
    const auto prefix = winePrefixDirectory();
    if (!prefix) {
        return std::nullopt;
    }
    // Wine names its links in lower case; an upper-case link is honoured too.
    for (const char candidate : {wanted, static_cast<char>(wanted - 'a' + 'A')}) {
        const auto link = *prefix / "dosdevices" / std::string{candidate, ':'};
        std::error_code error;
        auto target = std::filesystem::canonical(link, error);
        // A lower-case link that is missing, dangling or leads to a file does not end the search;
        // the upper-case one is tried next.
        if (!error && std::filesystem::is_directory(target, error) && !error) {
            return target;
        }
    }
    return std::nullopt;
}

}  // namespace installer::platform::linux_host
