#include "platform/system_error.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <future>
#include <string>

namespace installer::platform {
namespace {

TEST(SystemErrorTest, GenericErrorsMapByMeaningAndOtherCategoriesAreOne) {
    const struct {
        std::errc error;
        int expected;
    } cases[] = {
        {std::errc::permission_denied, 5},  {std::errc::no_such_file_or_directory, 2},
        {std::errc::not_a_directory, 3},    {std::errc::filename_too_long, 206},
        {std::errc::no_space_on_device, 1}, {std::errc::io_error, 1},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(static_cast<int>(row.error));
        EXPECT_EQ(windowsErrorFromErrorCode(std::make_error_code(row.error)), row.expected);
    }
    EXPECT_EQ(windowsErrorFromErrorCode({}), 0);
    EXPECT_EQ(windowsErrorFromErrorCode(std::make_error_code(std::future_errc::no_state)), 1);
}

TEST(SystemErrorTest, FileSystemFailuresCarryTheWindowsNumbersMessagesQuote) {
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
    EXPECT_EQ(errorOf(file / "below-a-file"), 3);
    EXPECT_EQ(errorOf(directory / std::string(300, 'n')), 206);
    if (geteuid() != 0) {  // root reads every directory, so only a user sees access denied
        const auto locked = directory / "locked";
        std::filesystem::create_directory(locked);
        chmod(locked.c_str(), 0);
        EXPECT_EQ(errorOf(locked / "inside"), 5);
        chmod(locked.c_str(), 0700);
    }
    std::filesystem::remove_all(directory);
}

}  // namespace
}  // namespace installer::platform
