#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "platform/file_hold.h"

namespace installer {
namespace {

namespace fs = std::filesystem;

class FileHoldTest : public ::testing::Test {
  protected:
    void SetUp() override {
        directory_ = fs::temp_directory_path() / ("file-hold-" + std::to_string(::getpid()));
        fs::create_directories(directory_);
        file_ = directory_ / "payload.bin";
        std::ofstream(file_, std::ios::binary) << "verified contents";
    }
    void TearDown() override { fs::remove_all(directory_); }

    fs::path directory_;
    fs::path file_;
};

TEST_F(FileHoldTest, HoldsAFileThatOnlyReadersHaveOpen) {
    const int reader = ::open(file_.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(reader, 0);
    const auto hold = platform::FileHold::take(file_);
    ::close(reader);
    ASSERT_TRUE(hold.has_value());
    EXPECT_EQ(hold->path(), file_);
    EXPECT_TRUE(hold->unchanged());
    // A second hold of the same file is just another reader.
    EXPECT_TRUE(platform::FileHold::take(file_).has_value());
}

TEST_F(FileHoldTest, RefusesAFileSomeoneHasOpenForWriting) {
    const int writer = ::open(file_.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
    ASSERT_GE(writer, 0);
    EXPECT_FALSE(platform::FileHold::take(file_).has_value());
    ::close(writer);
    EXPECT_TRUE(platform::FileHold::take(file_).has_value());
}

TEST_F(FileHoldTest, RefusesLinksDirectoriesAndMissingFiles) {
    fs::create_symlink(file_, directory_ / "link.bin");
    EXPECT_FALSE(platform::FileHold::take(directory_ / "link.bin").has_value());
    EXPECT_FALSE(platform::FileHold::take(directory_).has_value());
    EXPECT_FALSE(platform::FileHold::take(directory_ / "missing.bin").has_value());
}

// What the holder later uses must be what it verified: a write, or another file put in place
// under the same name, is seen.
TEST_F(FileHoldTest, SeesAWriteOrAReplacementAfterItWasTaken) {
    {
        const auto hold = platform::FileHold::take(file_);
        ASSERT_TRUE(hold.has_value());
        std::ofstream(file_, std::ios::binary | std::ios::app) << "+";
        EXPECT_FALSE(hold->unchanged());
    }
    {
        const auto hold = platform::FileHold::take(file_);
        ASSERT_TRUE(hold.has_value());
        const fs::path other = directory_ / "other.bin";
        std::ofstream(other, std::ios::binary) << "verified contents+";
        fs::rename(other, file_);
        EXPECT_FALSE(hold->unchanged());
    }
    {
        const auto hold = platform::FileHold::take(file_);
        ASSERT_TRUE(hold.has_value());
        fs::remove(file_);
        EXPECT_FALSE(hold->unchanged());
    }
}

}  // namespace
}  // namespace installer
