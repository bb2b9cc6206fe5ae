/*
 * Exercises DirectoryHandle against real entries in a scratch directory. The tests open the
 * scratch root as a handle, act through names relative to it, and check the outcome through the
 * handle, the returned FileError or std::filesystem. The first test covers refusals, the second
 * follows one file through its whole life, and the last two deal with hard and symbolic links.
 * Steps within a test build on each other, so their order matters.
 */
#include "platform/directory_handle.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>

#include "platform/support/scratch_directory.h"

// The failures callers tell apart, and what is done below a held directory, on every system.
namespace installer::platform {
namespace {

namespace fs = std::filesystem;
using test_support::runsOnWine;
using test_support::ScratchDirectory;

// GoogleTest builds a new fixture object for each test, so every test starts with its own scratch
// directory holding an empty "dir" and a one-byte "file".
class DirectoryHandleTest : public ::testing::Test {
  protected:
    void SetUp() override {
        fs::create_directory(root() / "dir");
        // The unnamed stream closes at the end of the statement, so the byte is written and no
        // handle of the setup is left open when a test starts.
        std::ofstream(root() / "file") << "x";
    }

    const fs::path& root() const { return scratch_.path(); }

    ScratchDirectory scratch_;
};

TEST_F(DirectoryHandleTest, FailuresSayWhatWasFound) {
    // The local handle hides the fixture's root(), which is why the path is reached through this->
    // from here on.
    const std::optional<DirectoryHandle> root = DirectoryHandle::open(this->root());
    ASSERT_TRUE(root);
    struct Row {
        const char* name;
        FileOpenMode mode;
        FileError expected;
    };
    // Pairs a name with a mode that cannot work on it. The last two rows must fail for the form of
    // the name, with invalidName rather than notFound, although nothing exists at those places.
    const Row rows[] = {
        {"missing", FileOpenMode::read, FileError::notFound},
        {"missing/inner", FileOpenMode::truncate, FileError::notFound},
        {"file/inner", FileOpenMode::read, FileError::notDirectory},
        {"dir", FileOpenMode::read, FileError::isDirectory},
        {"dir", FileOpenMode::append, FileError::isDirectory},
        {"file", FileOpenMode::createNew, FileError::alreadyExists},
        {"../file", FileOpenMode::read, FileError::invalidName},
        {"dir/./file", FileOpenMode::read, FileError::invalidName},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Reset for each row, so that an error left from the row before cannot satisfy the check.
        FileError error = FileError::none;
        EXPECT_FALSE(root->openFile(row.name, row.mode, &error).isOpen());
        EXPECT_EQ(error, row.expected);
    }

    // One variable serves three calls here; their expected errors differ, so a call that failed to
    // set it would be noticed.
    FileError error = FileError::none;
    EXPECT_FALSE(DirectoryHandle::open(this->root() / "file", &error));
    EXPECT_EQ(error, FileError::notDirectory);
    EXPECT_FALSE(DirectoryHandle::open(this->root() / "missing", &error));
    EXPECT_EQ(error, FileError::notFound);
    EXPECT_FALSE(DirectoryHandle::open("relative", &error));
    EXPECT_EQ(error, FileError::invalidName);
    EXPECT_EQ(fileErrorCode(FileError::notFound),
              std::make_error_code(std::errc::no_such_file_or_directory));
    // No error converts to an empty error code, which tests as false.
    EXPECT_FALSE(fileErrorCode(FileError::none));
}

TEST_F(DirectoryHandleTest, FilesAreWrittenReadRenamedAndRemovedBelowTheHeldDirectory) {
    const std::optional<DirectoryHandle> root = DirectoryHandle::open(this->root());
    ASSERT_TRUE(root);
    // Creates "a" and "b" in one call and returns a handle to the innermost, as the file made
    // through it is later opened as "a/b/f" from the root.
    std::optional<DirectoryHandle> made = root->createDirectories("a/b");
    ASSERT_TRUE(made);
    EXPECT_EQ(made->status().kind, EntryStatus::Kind::directory);

    OpenFile written = made->openFile("f", FileOpenMode::createNew);
    ASSERT_TRUE(written.isOpen());
    ASSERT_TRUE(written.writeAll("hello", 5));
    // Closed before the file is opened again under its longer name, so the append starts from
    // finished contents.
    ASSERT_TRUE(written.syncAndClose());
    OpenFile appended = root->openFile("a/b/f", FileOpenMode::append);
    ASSERT_TRUE(appended.writeAll(" world", 6));
    appended.close();
    OpenFile read = root->openFile("a/b/f", FileOpenMode::read);
    // The text has 11 bytes: a limit of 100 lets it through, while the limit of 10 below must give
    // an empty result and not the first 10 bytes.
    EXPECT_EQ(readWholeFile(read, 100), "hello world");
    // Opened anew because the previous read has already consumed the file.
    read = root->openFile("a/b/f", FileOpenMode::read);
    EXPECT_FALSE(readWholeFile(read, 10)) << "longer than the limit";

    OpenFile emptied = root->openFile("a/b/f", FileOpenMode::truncate);
    ASSERT_TRUE(emptied.isOpen());
    // The size is 0 as soon as the file is open, before anything is written.
    EXPECT_EQ(emptied.status().size, 0u);
    emptied.close();

    std::string temporaryName;
    OpenFile temporary = made->createTemporary(".t-", temporaryName);
    ASSERT_TRUE(temporary.isOpen());
    // rfind with position 0 can match at the very start only, which makes it a prefix test. The
    // name itself is chosen by createTemporary and handed back through its second argument.
    EXPECT_EQ(temporaryName.rfind(".t-", 0), 0u);
    temporary.close();

    const std::optional<std::vector<std::string>> names = made->entryNames();
    ASSERT_TRUE(names);
    std::vector<std::string> sorted = *names;
    // The order of directory entries is not fixed, so they are sorted; '.' comes before 'f'. The
    // exact comparison also proves that "." and ".." are not reported.
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(sorted, (std::vector<std::string>{temporaryName, "f"}));

    FileError error = FileError::none;
    // With true as the fourth argument an existing target is kept and the rename refused. The
    // temporary file stays where it was, ready for the next rename.
    EXPECT_FALSE(made->rename(temporaryName, *root, "file", true, &error));
    EXPECT_EQ(error, FileError::alreadyExists);
    EXPECT_TRUE(made->rename(temporaryName, *root, "dir/moved", false, &error));
    const std::optional<EntryStatus> moved = root->entryStatus("dir/moved");
    ASSERT_TRUE(moved);
    EXPECT_EQ(moved->kind, EntryStatus::Kind::regular);
    EXPECT_TRUE(made->rename("f", *root, "file"));  // replaces the existing file
    EXPECT_FALSE(fs::exists(this->root() / "a" / "b" / "f"));

    // removeFile does not take directories, not even an empty one; "dir" must also survive, since
    // "dir/moved" is removed from it next.
    EXPECT_FALSE(root->removeFile("dir", &error));
    EXPECT_EQ(error, FileError::isDirectory);
    EXPECT_TRUE(root->removeFile("dir/moved"));
    EXPECT_TRUE(root->removeFile("dir/moved")) << "a missing file counts as removed";
    EXPECT_FALSE(root->entryStatus("dir/moved", &error));
    EXPECT_EQ(error, FileError::notFound);
    // Windows removes a name once the last handle to it is closed: the held one goes first.
    made.reset();
    // Both files have been renamed out of "a/b" by now, so the directory is empty.
    EXPECT_TRUE(root->removeDirectory("a/b"));
    EXPECT_FALSE(fs::exists(this->root() / "a" / "b"));
}

TEST_F(DirectoryHandleTest, ASecondNameMakesAFileNoLongerTheSoleName) {
    const std::optional<DirectoryHandle> root = DirectoryHandle::open(this->root());
    ASSERT_TRUE(root);
    // The unnamed OpenFile is closed again at the end of the statement, before the second name is
    // made.
    EXPECT_TRUE(root->openFile("file", FileOpenMode::read).status().isSoleRegularFile());
    fs::create_hard_link(this->root() / "file", this->root() / "second");
    EXPECT_FALSE(root->openFile("file", FileOpenMode::read).status().isSoleRegularFile());
    // The count belongs to the file and not to a name, so the new name reports 2 as well.
    EXPECT_EQ(root->entryStatus("second")->links, 2u);
}

TEST_F(DirectoryHandleTest, ALinkOnTheWayOrAtTheNameIsRefused) {
    std::error_code made;
    // The overload with an error code lets the test tell a system that cannot make links from a
    // real failure. Outside Wine, a failure here fails the test.
    fs::create_directory_symlink(root() / "dir", root() / "link", made);
    if (made && runsOnWine()) {
        GTEST_SKIP() << "Wine cannot create a symbolic link from Windows: " << made.message();
    }
    ASSERT_FALSE(made) << made.message();
    // With "inner" and "sub" in place, the paths through the link lead to existing entries, so a
    // refusal cannot be a disguised notFound.
    std::ofstream(root() / "dir" / "inner") << "x";
    fs::create_directory(root() / "dir" / "sub");
    const std::optional<DirectoryHandle> root = DirectoryHandle::open(this->root());
    ASSERT_TRUE(root);
    for (const char* name : {"link", "link/inner"}) {
        SCOPED_TRACE(name);
        FileError error = FileError::none;
        EXPECT_FALSE(root->openFile(name, FileOpenMode::read, &error).isOpen());
        EXPECT_EQ(error, FileError::linkRefused);
    }
    FileError error = FileError::none;
    EXPECT_FALSE(DirectoryHandle::open(this->root() / "link" / "sub", &error));
    EXPECT_EQ(error, FileError::linkRefused);
    // The status describes the link itself and does not follow it to "dir".
    EXPECT_EQ(root->entryStatus("link")->kind, EntryStatus::Kind::link);
    EXPECT_TRUE(root->removeFile("link"));
    EXPECT_TRUE(fs::exists(this->root() / "dir" / "inner")) << "the link went, not its target";
}

}  // namespace
}  // namespace installer::platform
