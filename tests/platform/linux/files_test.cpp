/*
 * Checks three queries that answer about host paths as Windows would: whether a path is a reparse
 * point or which Windows error it gives, where its volume root ends, and whether a directory
 * accepts new entries. The drives come from the fixture's Wine prefix, whose dosdevices entries
 * decide what counts as a root. Queries that depend on permissions or mounts run in a child
 * process with fewer rights or its own mount namespace, and it returns its answers as one string
 * for the parent to compare.
 */
#include "platform/files.h"

#include <gtest/gtest.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "support/unprivileged_child.h"
#include "support/wine_prefix_fixture.h"

// What Windows answers for file attributes and access probes, checked against this host.
namespace installer::platform {
namespace {

namespace fs = std::filesystem;
using test_support::WinePrefixFixture;

class FileProbes : public ::testing::Test {
  protected:
    void SetUp() override {
        // A child running as another user has to search through these directories. Without 0755 it
        // would be denied at the prefix, before reaching the directory under test.
        for (const auto& directory :
             {prefix_.prefix(), prefix_.prefix() / "dosdevices", prefix_.driveC()}) {
            fs::permissions(directory, fs::perms(0755));
        }
    }

    fs::path driveC() const { return prefix_.driveC(); }

    WinePrefixFixture prefix_;
};

std::string repeated(const std::string& text, int times) {
    std::string result;
    for (int i = 0; i < times; ++i) {
        result += text;
    }
    return result;
}

// Error and flag go into one string so that a child process can return them and a row can state
// both.
std::string describe(const ReparseAttribute& attribute) {
    return "error " + std::to_string(attribute.windowsError) +
           (attribute.reparsePoint ? " reparse" : " plain");
}

TEST_F(FileProbes, AttributesOfLinksFilesAndMissingPaths) {
    fs::create_directories(driveC() / "dir");
    std::ofstream(driveC() / "file") << "x";
    fs::create_directory_symlink(driveC() / "dir", driveC() / "link");
    fs::create_symlink(driveC() / "file", driveC() / "file-link");
    // Only the last part of a path is judged as a link: link itself is a reparse point, while
    // link/below is looked up through it and is simply missing. Drive roots are the exception, so
    // dosdevices/c: reads as plain even though a Wine prefix keeps it as a symbolic link. A name
    // is refused as too long by UTF-16 units or by bytes: 100 characters of three bytes each make
    // 300, over the limit of 255.
    const struct {
        fs::path path;
        const char* expected;
    } cases[] = {
        {driveC() / "dir", "error 0 plain"},
        {driveC() / "file", "error 0 plain"},
        {driveC() / "link", "error 0 reparse"},
        {driveC() / "link" / "", "error 0 reparse"},  // a trailing separator does not follow it
        {driveC() / "file-link", "error 0 reparse"},
        {driveC() / "link" / "below", "error 2 plain"},
        {driveC() / "missing", "error 2 plain"},  // ERROR_FILE_NOT_FOUND
        {driveC() / "missing" / "deeper", "error 2 plain"},
        {driveC() / "file" / "below", "error 3 plain"},  // ERROR_PATH_NOT_FOUND
        {driveC(), "error 0 plain"},                     // drive roots are never reparse
        {prefix_.prefix() / "dosdevices" / "c:", "error 0 plain"},
        {prefix_.prefix() / "dosdevices" / "z:", "error 0 plain"},
        {"/", "error 0 plain"},
        {driveC() / std::string(300, 'n'), "error 206 plain"},  // ERROR_FILENAME_EXCED_RANGE
        // Windows refuses a name over 255 UTF-16 units at once, below a missing directory too.
        {driveC() / "missing" / std::string(300, 'n'), "error 206 plain"},
        {driveC() / "missing" / std::string(300, 'n') / "deeper", "error 206 plain"},
        {driveC() / "dir" / std::string(256, 'n'), "error 206 plain"},
        {driveC() / "missing" / std::string(255, 'n'), "error 2 plain"},  // the longest name
        // 100 Chinese characters: 100 UTF-16 units, but 300 bytes this file system refuses.
        {driveC() / "missing" / repeated("版", 100), "error 206 plain"},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.path.string());
        EXPECT_EQ(describe(readReparseAttribute(row.path)), row.expected);
    }
}

TEST_F(FileProbes, AccessDeniedIsWindowsErrorFiveForAnOrdinaryUser) {
    fs::create_directories(driveC() / "locked" / "inner");
    // Run as root, the directory belongs to root and 0700 already shuts out the unprivileged
    // child. Run as an ordinary user, the child is the owner, so the owner's own rights have to go
    // as well.
    fs::permissions(driveC() / "locked", geteuid() == 0 ? fs::perms(0700) : fs::perms::none);
    const auto result = test_support::runAsUnprivilegedUser(
        [&] { return describe(readReparseAttribute(driveC() / "locked" / "inner")); });
    // The rights return before the check so that the directory can be cleaned up whatever the
    // result.
    fs::permissions(driveC() / "locked", fs::perms(0700));
    EXPECT_EQ(result, "error 5 plain");
}

TEST_F(FileProbes, AMountPointIsAnOrdinaryDirectory) {
    fs::create_directories(driveC() / "target");
    fs::create_directories(driveC() / "source");
    std::string result;
    try {
        // The bind mount exists only in the child's namespace and ends with it, so the machine's
        // own mounts are untouched.
        result = test_support::runInPrivateMountNamespace([&] {
            const auto target = driveC() / "target";
            if (mount((driveC() / "source").c_str(), target.c_str(), nullptr, MS_BIND, nullptr) !=
                0) {
                // The child cannot skip the test itself, so it returns this text and the parent
                // looks for its beginning.
                return std::string("no mount: ") + std::strerror(errno);
            }
            return describe(readReparseAttribute(target)) + ", " +
                   describe(readReparseAttribute(target / "x")) + ", " +
                   describe(readReparseAttribute(driveC()));
        });
    } catch (const test_support::ChildProcessFailure& failure) {
        GTEST_SKIP() << "a private mount namespace is not available here: " << failure.what();
    }
    if (result.starts_with("no mount")) {
        GTEST_SKIP() << "bind mounts are refused on this machine (" << result << ")";
    }
    // In order, these are the mount point, a missing name below it and the root of C:. The middle
    // answer shows that lookup continues inside the mount.
    EXPECT_EQ(result, "error 0 plain, error 2 plain, error 0 plain");

    // Once D: names that directory it is a volume root, mounted or not.
    prefix_.addDrive('d', driveC() / "target");
    // No guard against a missing namespace is needed here: the test has already returned if the
    // first attempt could not create one or mount in it.
    result = test_support::runInPrivateMountNamespace([&] {
        const auto target = driveC() / "target";
        if (mount((driveC() / "source").c_str(), target.c_str(), nullptr, MS_BIND, nullptr) != 0) {
            return std::string("no mount: ") + std::strerror(errno);
        }
        return describe(readReparseAttribute(target)) + ", " +
               describe(readReparseAttribute(prefix_.prefix() / "dosdevices" / "d:"));
    });
    EXPECT_EQ(result, "error 0 plain, error 0 plain");
}

TEST_F(FileProbes, PathsSplitAtTheRootOfTheirDrive) {
    fs::create_directories(driveC() / "data");
    prefix_.addDrive('d', driveC() / "data");
    const auto dosdevices = prefix_.prefix() / "dosdevices";
    // D: is the data directory inside C:, so data/x lies on both drives and belongs to D:, whose
    // root is longer. A trailing separator adds no component, a root alone has none, and a
    // relative path has an empty root. A path through dosdevices keeps that spelling in its root.
    const struct {
        fs::path path;
        fs::path root;
        std::vector<fs::path> components;
    } cases[] = {
        {driveC() / "Apps" / "Vantrell", driveC(), {"Apps", "Vantrell"}},
        {driveC() / "Apps" / "Vantrell" / "", driveC(), {"Apps", "Vantrell"}},
        {driveC(), driveC(), {}},
        {driveC() / "data" / "x", driveC() / "data", {"x"}},  // the longest drive wins
        {dosdevices / "c:" / "Apps", dosdevices / "c:", {"Apps"}},
        {"/usr/share", "/", {"usr", "share"}},  // reached through Z:
        {"relative/path", "", {"relative", "path"}},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.path.string());
        const auto split = splitAtVolumeRoot(row.path);
        EXPECT_EQ(split.root, row.root);
        EXPECT_EQ(split.components, row.components);
    }
    // Without Z: nothing reaches /usr; the Unix root stands in.
    prefix_.removeDrive('z');
    const auto split = splitAtVolumeRoot("/usr/share");
    EXPECT_EQ(split.root, fs::path("/"));
    EXPECT_EQ(split.components, (std::vector<fs::path>{"usr", "share"}));
}

TEST_F(FileProbes, AddingEntriesNeedsWriteAndSearchPermission) {
    // For a child that is not the owner the last digit counts: 7 allows everything, 5 lacks write,
    // 6 lacks search and 0 allows nothing.
    for (const auto& [name, mode] : {std::pair{"open", 0777}, std::pair{"readonly", 0555},
                                     std::pair{"nosearch", 0666}, std::pair{"private", 0700}}) {
        fs::create_directories(driveC() / name);
        // Setting the mode separately gives the exact bits, which the umask could reduce at
        // creation.
        fs::permissions(driveC() / name, fs::perms(mode));
    }
    const auto result = test_support::runAsUnprivilegedUser([&] {
        std::string answers;
        // The order of the names fixes the digits: 10010 means that open and private accept
        // entries while readonly, nosearch and the directory that was never created do not.
        for (const char* name : {"open", "readonly", "nosearch", "private", "missing"}) {
            answers += canAddEntries(driveC() / name) ? '1' : '0';
        }
        return answers;
    });
    // The owner's "private" is writable when the tests already run unprivileged.
    EXPECT_EQ(result, geteuid() == 0 ? "10000" : "10010");
    // The same query is also made from the test process itself, without the child.
    EXPECT_TRUE(canAddEntries(driveC() / "open"));
}

}  // namespace
}  // namespace installer::platform
