#pragma once

#include <system_error>

// Windows error numbers for messages that quote one ("Windows 错误 5"). On Windows the system's
// own error numbers are used as they are. Elsewhere the host system's error is mapped to the
// nearest Windows error: access denied -> 5, file not found -> 2, path not found -> 3, file name
// too long -> 206, no error -> 0, anything else -> 1. Pure; any thread.
namespace installer::platform {

// The Windows error number of an error from the system or the file-system library (for example
// the code of a std::filesystem::filesystem_error): an error of the system's own category is its
// Windows number (the mapping above elsewhere); an error of the generic category maps by its
// meaning; an error of any other category is 1; no error is 0.
int windowsErrorFromErrorCode(const std::error_code& error);

}  // namespace installer::platform
