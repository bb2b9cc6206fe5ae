/*
 * Checks when FileHold::take grants a hold on a file and what unchanged() reports afterwards. The
 * tests prepare a payload in a scratch directory, take a hold, then interfere through ordinary
 * streams and std::filesystem calls. Holds are released by leaving their scope, so the braces
 * decide what is held at which moment.
 */
#include "platform/file_hold.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>

#include "platform/support/scratch_directory.h"

namespace installer {
namespace {

namespace fs = std::filesystem;
using test_support::runsOnWine;
using test_support::ScratchDirectory;

class FileHoldTest : public ::testing::Test {
  protected:
    void SetUp() override {
        file_ = directory() / "payload.bin";
        // Written and closed within the statement; an open writer would make take refuse the file.
        std::ofstream(file_, std::ios::binary) << "verified contents";
    }

    const fs::path& directory() const { return scratch_.path(); }

    ScratchDirectory scratch_;
    fs::path file_;
};

// Gives an empty string when the file cannot be opened, which then compares unequal to the
// expected contents.
std::string contentOf(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST_F(FileHoldTest, HoldsAFileThatOnlyReadersHaveOpen) {
    std::ifstream reader(file_, std::ios::binary);
    ASSERT_TRUE(reader.is_open());
    const auto hold = platform::FileHold::take(file_);
    // The reader is closed only after the hold was taken, so the two did overlap.
    reader.close();
    ASSERT_TRUE(hold.has_value());
    EXPECT_EQ(hold->path(), file_);
    EXPECT_TRUE(hold->unchanged());
    // A second hold of the same file is just another reader.
    EXPECT_TRUE(platform::FileHold::take(file_).has_value());
}

TEST_F(FileHoldTest, RefusesAFileSomeoneHasOpenForWriting) {
    {
        // Append mode opens the file for writing without altering it: the refusal is due to the
        // open writer alone, and the same file can be held once the scope has closed it.
        std::ofstream writer(file_, std::ios::binary | std::ios::app);
        ASSERT_TRUE(writer.is_open());
        EXPECT_FALSE(platform::FileHold::take(file_).has_value());
    }
    EXPECT_TRUE(platform::FileHold::take(file_).has_value());
}

TEST_F(FileHoldTest, RefusesDirectoriesMissingFilesAndLinks) {
    EXPECT_FALSE(platform::FileHold::take(directory()).has_value());
    EXPECT_FALSE(platform::FileHold::take(directory() / "missing.bin").has_value());
    std::error_code made;
    // The target is the payload, which can be held under its own name, so the refusal below comes
    // from the link.
    fs::create_symlink(file_, directory() / "link.bin", made);
    if (made && runsOnWine()) {
        GTEST_SKIP() << "Wine cannot create a symbolic link from Windows: " << made.message();
    }
    ASSERT_FALSE(made) << made.message();
    EXPECT_FALSE(platform::FileHold::take(directory() / "link.bin").has_value());
}

// What the holder later uses must be what it verified: a write, or another file put in place
// under the same name, is either kept out while the file is held (Windows) or seen (Linux).
TEST_F(FileHoldTest, AWriteOrAReplacementIsKeptOutOrSeen) {
    {
        const auto hold = platform::FileHold::take(file_);
        ASSERT_TRUE(hold.has_value());
        bool wrote = false;
        {
            std::ofstream writer(file_, std::ios::binary | std::ios::app);
            // Flushed at once, so that the bytes reach the file and a failed write shows up here.
            wrote = writer.is_open() && static_cast<bool>(writer << "+" << std::flush);
        }
        // One comparison serves both outcomes. If the writer is kept out, wrote is false and the
        // file must be unchanged; if the write succeeds, unchanged() must be false. The contents
        // are checked in the same way.
        EXPECT_EQ(hold->unchanged(), !wrote);
        EXPECT_EQ(contentOf(file_) == "verified contents", !wrote);
    }
    // Puts the original contents back for the next step, now that the first hold is gone.
    std::ofstream(file_, std::ios::binary | std::ios::trunc) << "verified contents";
    {
        const auto hold = platform::FileHold::take(file_);
        ASSERT_TRUE(hold.has_value());
        const fs::path other = directory() / "other.bin";
        std::ofstream(other, std::ios::binary) << "verified contents+";
        std::error_code renamed;
        fs::rename(other, file_, renamed);
        // An error code converts to true when the rename failed, and then the held file must still
        // be the one at the path.
        EXPECT_EQ(hold->unchanged(), static_cast<bool>(renamed));
    }
    {
        // Takes whichever file has the name after the rename step. Deleting it counts as a change
        // too.
        const auto hold = platform::FileHold::take(file_);
        ASSERT_TRUE(hold.has_value());
        std::error_code removed;
        fs::remove(file_, removed);
        EXPECT_EQ(hold->unchanged(), static_cast<bool>(removed));
    }
}

}  // namespace
}  // namespace installer
