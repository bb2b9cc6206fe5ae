#include "platform/linux/errno_windows_error.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <future>
#include <system_error>

#include "platform/system_error.h"

namespace installer::platform {
namespace {

TEST(ErrnoWindowsErrorTest, MapsErrnoToTheNearestWindowsError) {
    const struct {
        int errorNumber;
        int expected;
    } cases[] = {
        {0, 0},   {EACCES, 5}, {EPERM, 5}, {ENOENT, 2}, {ENOTDIR, 3}, {ENAMETOOLONG, 206},
        {EIO, 1}, {ENOSPC, 1}, {EROFS, 1}, {ELOOP, 1},  {EEXIST, 1},  {-1, 1},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.errorNumber);
        EXPECT_EQ(windowsErrorFromErrno(row.errorNumber), row.expected);
        EXPECT_EQ(
            windowsErrorFromErrorCode(std::error_code(row.errorNumber, std::system_category())),
            row.expected);
        EXPECT_EQ(
            windowsErrorFromErrorCode(std::error_code(row.errorNumber, std::generic_category())),
            row.expected);
    }
}

}  // namespace
}  // namespace installer::platform
