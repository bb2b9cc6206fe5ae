#pragma once

// The nearest Windows error number of a Linux error number, for messages that quote one:
// access denied (EACCES, EPERM) -> 5, file not found (ENOENT) -> 2, path not found (ENOTDIR)
// -> 3, file name too long (ENAMETOOLONG) -> 206, no error -> 0, anything else -> 1. Pure; any
// thread.
namespace installer::platform {

int windowsErrorFromErrno(int errorNumber);

}  // namespace installer::platform
