/*
 * Checks the translation of errno values into Windows error numbers, first with a table of plain
 * numbers and then with errors that real file system calls produce. The second test ties the table
 * to this host by showing which failure leads to which number.
 */
#include "platform/linux/errno_windows_error.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>

#include "platform/system_error.h"

namespace installer::platform {
namespace {

TEST(ErrnoWindowsErrorTest, MapsErrnoToTheNearestWindowsError) {
    // Zero stays zero, meaning success. Errors without a closer match become 1, including EEXIST
    // and the invalid -1.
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
        // Linux library calls may report an errno value in the system or the generic category, so
        // the same number must map alike in both.
        EXPECT_EQ(
            windowsErrorFromErrorCode(std::error_code(row.errorNumber, std::system_category())),
            row.expected);
        EXPECT_EQ(
            windowsErrorFromErrorCode(std::error_code(row.errorNumber, std::generic_category())),
            row.expected);
    }
}

TEST(ErrnoWindowsErrorTest, FileSystemFailuresCarryTheWindowsNumbersMessagesQuote) {
    const auto directory = std::filesystem::temp_directory_path() /
                           ("vantrell-system-error-" + std::to_string(getpid()));
    std::filesystem::create_directories(directory);
    const auto file = directory / "file";
    { std::ofstream(file) << "x"; }

    const auto errorOf = [](const std::filesystem::path& path) {
        std::error_code error;
        (void)std::filesystem::symlink_status(path, error);
        return windowsErrorFromErrorCode(error);
    };
    EXPECT_EQ(errorOf(directory / "missing"), 2);
    // Using a file as a directory gives ENOTDIR and so 3, while a plain missing name gives 2.
    EXPECT_EQ(errorOf(file / "below-a-file"), 3);
    EXPECT_EQ(errorOf(directory / std::string(300, 'n')), 206);
    if (geteuid() != 0) {  // root reads every directory, so only a user sees access denied
        const auto locked = directory / "locked";
        std::filesystem::create_directory(locked);
        // Without search permission the lookup is refused before it can find that inside does not
        // exist, which gives 5 instead of 2.
        chmod(locked.c_str(), 0);
        EXPECT_EQ(errorOf(locked / "inside"), 5);
        // The owner needs its rights back before remove_all can read and delete the directory.
        chmod(locked.c_str(), 0700);
    }
    std::filesystem::remove_all(directory);
}

}  // namespace
}  // namespace installer::platform
