/*
 * Checks that Windows error numbers wrapped in std::system_category come back unchanged, so
 * ERROR_ACCESS_DENIED stays 5.
 */
#include "platform/system_error.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <system_error>

namespace installer::platform {
namespace {

TEST(WindowsSystemErrorTest, TheSystemsOwnNumbersAreUsedAsTheyAre) {
    for (const DWORD number : {ERROR_ACCESS_DENIED, ERROR_FILE_NOT_FOUND, ERROR_PATH_NOT_FOUND,
                               ERROR_SHARING_VIOLATION, ERROR_DISK_FULL}) {
        SCOPED_TRACE(number);
        // std::error_code holds an int, so the DWORD is cast both going in and for the comparison.
        EXPECT_EQ(windowsErrorFromErrorCode(
                      std::error_code(static_cast<int>(number), std::system_category())),
                  static_cast<int>(number));
    }
}

}  // namespace
}  // namespace installer::platform
