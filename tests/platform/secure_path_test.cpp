#include "platform/secure_path.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "platform/support/scratch_directory.h"

namespace installer::platform {
namespace {

TEST(SharedSecurePath, ARelativePathIsUnreadable) {
    EXPECT_EQ(checkSecurePath("relative/place").verdict, SecurePathCheck::Verdict::unreadable);
}

// The user's own fresh directory below the temporary directory is theirs; what does not exist
// yet below it is created later by the program itself.
TEST(SharedSecurePath, TheUsersOwnNewDirectoryAndWhatIsMissingBelowItAreSecure) {
    const test_support::ScratchDirectory scratch;
    std::filesystem::create_directory(scratch.path() / "place");
    std::filesystem::permissions(scratch.path() / "place", std::filesystem::perms::owner_all);
    const SecurePathCheck place = checkSecurePath(scratch.path() / "place");
    EXPECT_TRUE(place.secure()) << place.directory.string();
    EXPECT_TRUE(checkSecurePath(scratch.path() / "place" / "missing" / "deeper").secure());
}

}  // namespace
}  // namespace installer::platform
