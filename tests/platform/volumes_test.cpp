/*
 * Queries volume details for real directories instead of fixed values, because identity, root and
 * free space differ between machines. The checks therefore ask for non-empty, positive or matching
 * values.
 */
#include "platform/volumes.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "platform/support/scratch_directory.h"

// What every system says about the volume under a directory and the temporary directory.
namespace installer::platform {
namespace {

namespace fs = std::filesystem;

TEST(SharedVolumeQueries, AWritableDirectoryHasAnIdentifiedVolumeWithFreeSpace) {
    const test_support::ScratchDirectory scratch;
    const std::optional<VolumeDetails> details = volumeDetails(scratch.path());
    // ASSERT leaves the test here when there are no details; the lines below dereference the
    // optional.
    ASSERT_TRUE(details);
    EXPECT_FALSE(details->identity.empty());
    EXPECT_FALSE(details->displayRoot.empty());
    EXPECT_GT(details->freeBytes, 0u);
    EXPECT_FALSE(details->readOnly);

    // A subdirectory lies on its parent's volume, so both queries must agree, whatever the
    // identity text looks like. Free space is not compared, since other programs can change it
    // between the two calls.
    fs::create_directory(scratch.path() / "below");
    const std::optional<VolumeDetails> below = volumeDetails(scratch.path() / "below");
    ASSERT_TRUE(below);
    EXPECT_EQ(below->identity, details->identity) << "one volume, one identity";
    EXPECT_EQ(below->displayRoot, details->displayRoot);
}

TEST(SharedVolumeQueries, AMissingDirectoryHasNoVolumeDetails) {
    const test_support::ScratchDirectory scratch;
    EXPECT_FALSE(volumeDetails(scratch.path() / "missing"));
}

TEST(SharedVolumeQueries, TheTemporaryDirectoryIsAnExistingDirectory) {
    const fs::path directory = systemTemporaryDirectory();
    EXPECT_TRUE(directory.is_absolute());
    EXPECT_TRUE(fs::is_directory(directory));
}

}  // namespace
}  // namespace installer::platform
