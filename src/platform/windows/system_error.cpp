#include "platform/system_error.h"

namespace installer::platform {

// The system category holds GetLastError numbers here, used as they are. The generic category
// holds the C library's error values, which the file-system library reports for some failures.
int windowsErrorFromErrorCode(const std::error_code& error) {
    if (!error) {
        return 0;
    }
    if (error.category() == std::system_category()) {
        return error.value();
    }
    if (error.category() != std::generic_category()) {
        return 1;
    }
    switch (static_cast<std::errc>(error.value())) {
        case std::errc::permission_denied:
        case std::errc::operation_not_permitted:
            return 5;  // ERROR_ACCESS_DENIED
        case std::errc::no_such_file_or_directory:
            return 2;  // ERROR_FILE_NOT_FOUND
        case std::errc::not_a_directory:
            return 3;  // ERROR_PATH_NOT_FOUND
        case std::errc::filename_too_long:
            return 206;  // ERROR_FILENAME_EXCED_RANGE
        default:
            return 1;
    }
}

}  // namespace installer::platform
