/*
 * Exercises DirectoryHandle on a small tree that is built afresh for each test: a directory, a
 * file, a link to the directory and a FIFO. A test opens the root of the tree and then works with
 * names relative to it. Refusals are checked twice, by the handle that is not open and by the
 * FileError written through the pointer; creation is checked by reading the modes back from disk.
 */
#include "platform/directory_handle.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

// What only the Linux host shows: links and FIFOs refused below a held directory, and the modes
// of what is created there whatever the umask.
namespace installer::platform {
namespace {

namespace fs = std::filesystem;

class LinuxDirectoryHandleTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // mkdtemp replaces the X characters inside this buffer, so the string names the real
        // directory only after the call.
        std::string pattern = (fs::temp_directory_path() / "directory-handle-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        root_ = pattern;
        fs::create_directory(root_ / "dir");
        std::ofstream(root_ / "file") << "x";
        fs::create_directory_symlink(root_ / "dir", root_ / "link");
        // The owner may read the FIFO, so a refusal must come from its type and not from its
        // permissions.
        ASSERT_EQ(::mkfifo((root_ / "fifo").c_str(), 0600), 0);
    }
    void TearDown() override { fs::remove_all(root_); }

    fs::path root_;
};

TEST_F(LinuxDirectoryHandleTest, LinksAndSpecialFilesAreRefused) {
    const std::optional<DirectoryHandle> root = DirectoryHandle::open(root_);
    ASSERT_TRUE(root);
    struct Row {
        const char* name;
        FileOpenMode mode;
        FileError expected;
    };
    // The first row has the link in the middle of the path, the second at its end. Opening a FIFO
    // for reading normally waits for a writer, so the last row also needs an answer that comes
    // without blocking.
    const Row rows[] = {
        {"link/inner", FileOpenMode::append, FileError::linkRefused},
        {"link", FileOpenMode::read, FileError::linkRefused},
        {"fifo", FileOpenMode::read, FileError::notRegularFile},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Starting from none in each row keeps an error left by the previous row from passing as
        // this one's.
        FileError error = FileError::none;
        EXPECT_FALSE(root->openFile(row.name, row.mode, &error).isOpen());
        EXPECT_EQ(error, row.expected);
    }

    FileError error = FileError::none;
    // Nothing named x exists behind the link, yet the link itself must be the reported reason.
    EXPECT_FALSE(DirectoryHandle::open(root_ / "link" / "x", &error));
    EXPECT_EQ(error, FileError::linkRefused);
}

TEST_F(LinuxDirectoryHandleTest, WhatIsCreatedIsPrivateToTheUserWhateverTheUmask) {
    // A zero umask removes no permission bits, so the modes checked below are exactly those the
    // code asked for; a usual umask could hide a mode that is too wide.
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
    // The parents a and c are checked too, since directories created along the way need the same
    // 0700 mode as the last one.
    for (const fs::path& path : {root_ / "a", root_ / "a" / "b", root_ / "c", root_ / "c" / "d"}) {
        EXPECT_EQ(fs::status(path).permissions(), fs::perms::owner_all) << path;
    }
    for (const fs::path& path : {root_ / "a" / "b" / "f", root_ / temporaryName}) {
        EXPECT_EQ(fs::status(path).permissions(), fs::perms::owner_read | fs::perms::owner_write)
            << path;
    }
}

}  // namespace
}  // namespace installer::platform
