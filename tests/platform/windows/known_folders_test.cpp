/*
 * Checks that the Program Files and ProgramData lookups each give an existing directory on a
 * drive, and that the two differ.
 */
#include "platform/known_folders.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace installer::platform {
namespace {

TEST(WindowsKnownFoldersTest, TheSystemsFoldersAreExistingDrivePaths) {
    for (const auto& folder : {programFilesFolder(), programDataFolder()}) {
        ASSERT_TRUE(folder);
        // Index 1 holds the colon in a path such as C:\x.
        EXPECT_EQ((*folder)[1], L':');
        EXPECT_TRUE(std::filesystem::is_directory(std::filesystem::path(*folder)));
    }
    EXPECT_NE(*programFilesFolder(), *programDataFolder());
}

}  // namespace
}  // namespace installer::platform
