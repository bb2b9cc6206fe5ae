/*
 * Checks three path helpers on a scratch directory: reading the reparse attribute with its Windows
 * error number, splitting a path at its volume root, and asking whether entries may be added. The
 * error numbers are Windows ones on every system, so the same table of expectations serves them
 * all.
 */
#include "platform/files.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "platform/support/scratch_directory.h"

// File attributes and probes every system answers the same way.
namespace installer::platform {
namespace {

namespace fs = std::filesystem;

TEST(SharedFileProbes, AttributesOfPlainEntriesAndMissingPaths) {
    const test_support::ScratchDirectory scratch;
    const fs::path root = scratch.path();
    fs::create_directory(root / "dir");
    std::ofstream(root / "file") << "x";
    // 0 stands for a successful read. The two long names exceed the usual limit of 255 characters
    // for one component, and the second shows that the length error wins over the missing parent.
    const struct {
        fs::path path;
        int windowsError;
    } cases[] = {
        {root / "dir", 0},
        {root / "file", 0},
        {root / "dir" / "", 0},
        {root / "missing", 2},                            // ERROR_FILE_NOT_FOUND
        {root / "file" / "below", 3},                     // ERROR_PATH_NOT_FOUND
        {root / std::string(300, 'n'), 206},              // ERROR_FILENAME_EXCED_RANGE
        {root / "missing" / std::string(256, 'n'), 206},  // refused below a missing directory too
        {root.root_path(), 0},                            // a volume root is never a reparse point
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.path.string());
        const ReparseAttribute attribute = readReparseAttribute(row.path);
        EXPECT_EQ(attribute.windowsError, row.windowsError);
        EXPECT_FALSE(attribute.reparsePoint);
    }
}

TEST(SharedFileProbes, APathSplitsIntoItsVolumeRootAndTheNamesBelow) {
    const test_support::ScratchDirectory scratch;
    // Nothing is created at "a" or "b": the split has to work for entries that do not exist. The
    // dot and the trailing separator must both vanish.
    const fs::path path = scratch.path() / "a" / "." / "b" / "";
    const RootedPath split = splitAtVolumeRoot(path);
    ASSERT_FALSE(split.root.empty());
    ASSERT_GE(split.components.size(), 2u);
    fs::path joined = split.root;
    // Appending the components to the root one by one must rebuild the normalized path, so none
    // may be lost or out of order.
    for (const fs::path& component : split.components) {
        EXPECT_NE(component, fs::path(".")) << "dots are resolved";
        joined /= component;
    }
    EXPECT_EQ(joined, (scratch.path() / "a" / "b").lexically_normal());
    // The trailing separator leaves no empty component behind the last name.
    EXPECT_EQ(split.components.back(), fs::path("b"));

    // A relative path has no volume root; the empty root tells the caller so, and the names are
    // still split.
    const RootedPath relative = splitAtVolumeRoot(fs::path("x") / "y");
    EXPECT_TRUE(relative.root.empty());
    EXPECT_EQ(relative.components, (std::vector<fs::path>{"x", "y"}));
}

TEST(SharedFileProbes, TheUserMayAddEntriesToTheirOwnDirectoryButNotToAMissingOne) {
    const test_support::ScratchDirectory scratch;
    EXPECT_TRUE(canAddEntries(scratch.path()));
    EXPECT_FALSE(canAddEntries(scratch.path() / "missing"));
}

}  // namespace
}  // namespace installer::platform
