#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

#include "platform/lock.h"

// The Linux form of the named lock: an flock on "<digest>.lock" inside a lock directory of the
// Wine prefix. The prefix is the machine (Wine runs a prefix only for its owner), so the lock is
// prefix-wide: two users' prefixes never exclude each other, and no other user can reach the
// directory. The directory is a parameter of tryAcquireNamedLockIn only so that the rules for
// creating the directory and the files can be exercised in a private directory.
namespace installer::platform {

inline constexpr char kNamedLockDirectoryName[] = ".VantrellInstaller-locks";

// <prefix>/.VantrellInstaller-locks of the current prefix; none when there is no prefix.
std::optional<std::filesystem::path> namedLockDirectory();

// tryAcquireNamedLock inside `directory`, which is created mode 0700 when it does not exist (its
// parent must exist). Inaccessible when the directory is a link, not a directory, owned by
// another user or writable by group or others, when it or a directory above it fails the
// secure-path rule (named in exposedDirectory), or when the lock file is not a regular file.
NamedLockAttempt tryAcquireNamedLockIn(const std::filesystem::path& directory,
                                       std::string_view digest);

}  // namespace installer::platform
