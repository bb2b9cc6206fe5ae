/*
 * Checks how C++ error codes become Windows error numbers, first with codes made by hand, then
 * with one from a real failed file operation. An empty code gives 0, and errors without a closer
 * match give 1.
 */
#include "platform/system_error.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <future>
#include <system_error>

#include "platform/support/scratch_directory.h"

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
    // A future_errc code belongs to a category other than the generic one, so its value must not
    // be read as an errno number.
    EXPECT_EQ(windowsErrorFromErrorCode(std::make_error_code(std::future_errc::no_state)), 1);
}

TEST(SystemErrorTest, AMissingFileIsFileNotFound) {
    // The scratch directory exists, so the file_size call below fails on the last path part alone,
    // which has to give 2 and not 3.
    const test_support::ScratchDirectory directory;
    std::error_code error;
    (void)std::filesystem::symlink_status(directory.path() / "missing" / "deeper", error);
    // Not found either way: the file-system library reports a missing entry as not found.
    EXPECT_TRUE(error);
    (void)std::filesystem::file_size(directory.path() / "missing", error);
    EXPECT_EQ(windowsErrorFromErrorCode(error), 2);
}

}  // namespace
}  // namespace installer::platform
