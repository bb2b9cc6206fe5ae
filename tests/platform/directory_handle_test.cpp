#include "platform/directory_handle.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

// The failures callers tell apart, and what is created below a held directory.
namespace installer::platform {
namespace {

namespace fs = std::filesystem;

class DirectoryHandleTest : public ::testing::Test {
  protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "directory-handle-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        root_ = pattern;
        fs::create_directory(root_ / "dir");
        std::ofstream(root_ / "file") << "x";
        fs::create_directory_symlink(root_ / "dir", root_ / "link");
        ASSERT_EQ(::mkfifo((root_ / "fifo").c_str(), 0600), 0);
    }
    void TearDown() override { fs::remove_all(root_); }

    fs::path root_;
};

TEST_F(DirectoryHandleTest, FailuresSayWhatWasFound) {
    const std::optional<DirectoryHandle> root = DirectoryHandle::open(root_);
    ASSERT_TRUE(root);
    struct Row {
        const char* name;
        FileOpenMode mode;
        FileError expected;
    };
    const Row rows[] = {
        {"missing", FileOpenMode::read, FileError::notFound},
        {"link/inner", FileOpenMode::append, FileError::linkRefused},
        {"link", FileOpenMode::read, FileError::linkRefused},
        {"file/inner", FileOpenMode::read, FileError::notDirectory},
        {"dir", FileOpenMode::read, FileError::isDirectory},
        {"fifo", FileOpenMode::read, FileError::notRegularFile},
        {"file", FileOpenMode::createNew, FileError::alreadyExists},
        {"../file", FileOpenMode::read, FileError::invalidName},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        FileError error = FileError::none;
        EXPECT_FALSE(root->openFile(row.name, row.mode, &error).isOpen());
        EXPECT_EQ(error, row.expected);
    }

    FileError error = FileError::none;
    EXPECT_FALSE(DirectoryHandle::open(root_ / "link" / "x", &error));
    EXPECT_EQ(error, FileError::linkRefused);
    EXPECT_FALSE(DirectoryHandle::open(root_ / "file", &error));
    EXPECT_EQ(error, FileError::notDirectory);
    EXPECT_FALSE(DirectoryHandle::open(root_ / "missing", &error));
    EXPECT_EQ(error, FileError::notFound);
    EXPECT_EQ(fileErrorCode(FileError::notFound),
              std::make_error_code(std::errc::no_such_file_or_directory));
    EXPECT_FALSE(fileErrorCode(FileError::none));
}

TEST_F(DirectoryHandleTest, WhatIsCreatedIsPrivateToTheUserWhateverTheUmask) {
    const mode_t previous = ::umask(0);
    const std::optional<DirectoryHandle> root = DirectoryHandle::open(root_);
    ASSERT_TRUE(root);
    const bool directoryMade = root->createDirectories("a/b").has_value();
    const bool fileMade = root->openFile("a/b/f", FileOpenMode::truncate).isOpen();
    std::string temporaryName;
    const bool temporaryMade = root->createTemporary(".t-", temporaryName).isOpen();
    const bool rootMade = createDirectoriesWithoutLinks(root_ / "c" / "d");
    ::umask(previous);
    ASSERT_TRUE(directoryMade && fileMade && temporaryMade && rootMade);
    for (const fs::path& path : {root_ / "a", root_ / "a" / "b", root_ / "c", root_ / "c" / "d"}) {
        EXPECT_EQ(fs::status(path).permissions(), fs::perms::owner_all) << path;
    }
    for (const fs::path& path : {root_ / "a" / "b" / "f", root_ / temporaryName}) {
        EXPECT_EQ(fs::status(path).permissions(), fs::perms::owner_read | fs::perms::owner_write)
            << path;
    }

    fs::create_hard_link(root_ / "file", root_ / "second");
    EXPECT_FALSE(root->openFile("file", FileOpenMode::read).status().isSoleRegularFile());
    EXPECT_TRUE(root->openFile("a/b/f", FileOpenMode::read).status().isSoleRegularFile());
}

}  // namespace
}  // namespace installer::platform
