#pragma once

#include <filesystem>
#include <string_view>

#include "platform/lock.h"

// The Linux form of the named lock: an flock on "<digest>.lock" inside a lock directory. The
// program always uses kNamedLockDirectory; the directory is a parameter here only so that the
// rules for creating the directory and the files can be exercised in a private directory.
// There is deliberately no environment variable or setting that moves the production directory.
namespace installer::platform {

inline constexpr char kNamedLockDirectory[] = "/tmp/.VantrellInstaller-locks";

// tryAcquireNamedLock inside `directory`, which is created mode 1777 when it does not exist
// (its parent must exist).
NamedLockAttempt tryAcquireNamedLockIn(const std::filesystem::path& directory,
                                       std::string_view digest);

}  // namespace installer::platform
