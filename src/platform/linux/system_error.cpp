#include "platform/system_error.h"

#include <cerrno>

#include "platform/linux/errno_windows_error.h"

namespace installer::platform {

// An errno value: EACCES and EPERM -> 5, ENOENT -> 2, ENOTDIR -> 3, ENAMETOOLONG -> 206. The
// generic and system categories both hold errno values here.
int windowsErrorFromErrno(int errorNumber) {
    switch (errorNumber) {
        case 0:
            return 0;
        case EACCES:
        case EPERM:
            return 5;
        case ENOENT:
            return 2;
        case ENOTDIR:
            return 3;
        case ENAMETOOLONG:
            return 206;
        default:
            return 1;
    }
}

int windowsErrorFromErrorCode(const std::error_code& error) {
    if (!error) {
        return 0;
    }
    if (error.category() == std::generic_category() || error.category() == std::system_category()) {
        return windowsErrorFromErrno(error.value());
    }
    return 1;
}

}  // namespace installer::platform
