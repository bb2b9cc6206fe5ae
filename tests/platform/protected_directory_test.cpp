/*
 * Asks for the protection of a missing directory and of a default-constructed file handle, and
 * expects both to be reported as unreadable rather than given any protection verdict.
 */
#include "platform/protected_directory.h"

#include <gtest/gtest.h>

#include "platform/directory_handle.h"
#include "platform/support/scratch_directory.h"

namespace installer::platform {
namespace {

TEST(SharedProtectedDirectory, MissingDirectoryOrUnopenedFileIsUnreadable) {
    const test_support::ScratchDirectory scratch;
    EXPECT_EQ(directoryProtection(scratch.path() / "missing"), DirectoryProtection::Unreadable);
    EXPECT_EQ(fileProtection(OpenFile()), DirectoryProtection::Unreadable);
}

}  // namespace
}  // namespace installer::platform
