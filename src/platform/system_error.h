#pragma once

#include <system_error>

// Windows error numbers for messages that quote one ("Windows 错误 5"). On Windows the system's
// own error numbers are used as they are. On Linux an errno value is mapped to the nearest Windows
// error: EACCES and EPERM -> 5 (access denied), ENOENT -> 2 (file not found), ENOTDIR -> 3 (path
// not found), ENAMETOOLONG -> 206 (file name too long), 0 -> 0, anything else -> 1. Pure; any
// thread.
namespace installer::platform {

int windowsErrorFromErrno(int errorNumber);

// The Windows error number of an error from the system or the file-system library (for example
// the code of a std::filesystem::filesystem_error). Linux: errors of the generic or system
// category are errno values and map as above; an error of any other category is 1; no error is 0.
int windowsErrorFromErrorCode(const std::error_code& error);

}  // namespace installer::platform
