/*
 * Tests how a path is matched to its mount and what volume details come back for a directory. The
 * mount matching reads a handwritten table, so its results do not depend on the host; the volume
 * queries use directories in a fixture prefix and compare with stat, statvfs and fresh tmpfs
 * mounts. Mounts and changes to TMPDIR are made in a child process, which hands its findings back
 * as text.
 */
#include "platform/volumes.h"

#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/sysmacros.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "platform/linux/mount_table.h"
#include "support/unprivileged_child.h"
#include "support/wine_prefix_fixture.h"

// What Windows reports about the volume under a directory, checked against this host.
namespace installer::platform {
namespace {

namespace fs = std::filesystem;
using test_support::WinePrefixFixture;

std::string describe(const std::optional<VolumeDetails>& details) {
    if (!details) {
        return "none";
    }
    return details->identity + " | " + details->displayRoot + " | " +
           (details->readOnly ? "ro" : "rw") + " | " + (details->keepsAccessLists ? "acl" : "fat");
}

TEST(MountTable, TheLongestMountPointHoldingThePathWins) {
    // The words between the options and the lone hyphen vary in number, as shared:5 master:2
    // shows, so the type has to be found from the hyphen. Octal escapes stand for characters in a
    // mount point: \040 is a space, \134 a backslash, \011 a tab. Bad lines must be passed over
    // without ending the read, and the last line counts without a newline.
    const std::string table =
        "27 1 254:0 / / rw,relatime - ext4 /dev/vda rw\n"
        "28 27 0:25 / /mnt/data rw,nosuid shared:5 master:2 - tmpfs tmpfs rw\n"
        "29 28 8:17 / /mnt/data/usb\\040stick rw - vfat /dev/sdb1 rw\n"
        "30 27 0:40 / /mnt/dat rw - tmpfs tmpfs rw\n"
        "malformed line\n"
        "31 27 x:y / /broken rw - ext4 /dev/vdb rw\n"
        "32 27 0:41 / relative rw - tmpfs tmpfs rw\n"
        "33 27 0:42 / /over rw - tmpfs first rw\n"
        "34 33 0:43 / /over rw - exfat second rw\n"
        "35 27 0:44 / /back\\134slash\\011tab rw - tmpfs tmpfs rw";
    // The path /mnt/data/usb stick/DCIM lies below /, /mnt/data and the decoded /mnt/data/usb
    // stick, and the last is the longest. The path itself is not decoded: one that contains a
    // literal \040 matches only as far as /mnt/data.
    const struct {
        const char* path;
        const char* expected;  // "major:minor type mount point"
    } cases[] = {
        {"/", "254:0 ext4 /"},
        {"/home/user", "254:0 ext4 /"},
        {"/mnt/data", "0:25 tmpfs /mnt/data"},
        {"/mnt/data/x/y", "0:25 tmpfs /mnt/data"},
        {"/mnt/database", "254:0 ext4 /"},  // a longer name is not below the mount point
        {"/mnt/dat/x", "0:40 tmpfs /mnt/dat"},
        {"/mnt/data/usb stick/DCIM", "8:17 vfat /mnt/data/usb stick"},
        {"/mnt/data/usb\\040stick", "0:25 tmpfs /mnt/data"},
        {"/broken/x", "254:0 ext4 /"},
        {"/over/x", "0:43 exfat /over"},  // the later mount covers the earlier one
        {"/back\\slash\ttab", "0:44 tmpfs /back\\slash\ttab"},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.path);
        const auto entry = linux_host::mountHolding(row.path, table);
        ASSERT_TRUE(entry.has_value());
        EXPECT_EQ(std::to_string(entry->major) + ":" + std::to_string(entry->minor) + " " +
                      entry->fileSystemType + " " + entry->mountPoint.string(),
                  row.expected);
    }
    // With no mount for / in the table, a path outside the listed mounts gets no entry.
    EXPECT_FALSE(linux_host::mountHolding("/x", "28 27 0:25 / /mnt rw - tmpfs tmpfs rw\n"));
    EXPECT_FALSE(linux_host::mountHolding("/x", ""));
}

class VolumeQueries : public ::testing::Test {
  protected:
    fs::path driveC() const { return prefix_.driveC(); }

    // Built anew for each test, so adding or removing a drive does not reach the others.
    WinePrefixFixture prefix_;
};

TEST_F(VolumeQueries, ADirectoryOnTheDriveShowsTheDriveRoot) {
    fs::create_directories(driveC() / "Apps" / "deep");
    const auto details = volumeDetails(driveC() / "Apps" / "deep");
    ASSERT_TRUE(details.has_value());
    EXPECT_EQ(details->displayRoot, "C:\\");
    EXPECT_FALSE(details->readOnly);
    EXPECT_EQ(details->identity, volumeDetails(driveC())->identity);

    struct stat status {};
    ASSERT_EQ(stat(driveC().c_str(), &status), 0);
    // The exact major:minor form is required only where the host has no by-uuid directory; a
    // device 254:0 then gives dev:254:0.
    if (!fs::exists("/dev/disk/by-uuid")) {
        EXPECT_EQ(details->identity, "dev:" + std::to_string(major(status.st_dev)) + ":" +
                                         std::to_string(minor(status.st_dev)));
    }
    struct statvfs space {};
    ASSERT_EQ(statvfs(driveC().c_str(), &space), 0);
    EXPECT_GT(details->freeBytes, 0u);
    // f_blocks counts units of f_frsize, so 2097152 blocks of 4096 bytes are 8 GiB. The cast
    // widens before multiplying, which keeps the product from overflowing a 32-bit type.
    EXPECT_LE(details->freeBytes, static_cast<std::uint64_t>(space.f_blocks) * space.f_frsize);

    // A missing directory yields nothing; the query does not fall back to its parent.
    EXPECT_FALSE(volumeDetails(driveC() / "missing").has_value());
}

TEST_F(VolumeQueries, WithoutADriveTheMountPointIsShownAsItIs) {
    prefix_.removeDrive('z');
    const auto details = volumeDetails(fs::temp_directory_path());
    ASSERT_TRUE(details.has_value());
    EXPECT_TRUE(details->displayRoot.starts_with("/")) << details->displayRoot;
}

TEST_F(VolumeQueries, VolumesMountedBelowAndAboveADrive) {
    const fs::path folder = driveC() / "mounted volume";
    const fs::path readOnly = driveC() / "readonly";
    const fs::path outside = prefix_.prefix() / "outside";
    for (const auto& directory : {folder, readOnly, outside}) {
        fs::create_directories(directory);
    }
    std::string result;
    try {
        result = test_support::runInPrivateMountNamespace([&] {
            for (const auto& directory : {folder, outside}) {
                if (mount("tmpfs", directory.c_str(), "tmpfs", 0, "size=8m") != 0) {
                    return std::string("no mount: ") + std::strerror(errno);
                }
            }
            if (mount("tmpfs", readOnly.c_str(), "tmpfs", MS_RDONLY, "size=1m") != 0) {
                return std::string("no mount: ") + std::strerror(errno);
            }
            // These have to be made after the mount; made before, they would be hidden under it.
            // D: then points inside the mounted volume, whose mount point lies above the drive's
            // directory.
            fs::create_directories(outside / "d" / "inner");
            prefix_.addDrive('d', outside / "d");
            const auto onFolder = volumeDetails(folder);
            const auto onDrive = volumeDetails(driveC());
            std::string text = describe(onFolder) + "\n" + describe(volumeDetails(readOnly)) +
                               "\n" + describe(volumeDetails(outside / "d" / "inner")) + "\n";
            text += onFolder && onDrive && onFolder->identity != onDrive->identity ? "distinct"
                                                                                   : "same";
            // size=8m is 8388608 bytes. The empty tmpfs must report more than 7340032 and no more
            // than its full size, which ties the figure to the mounted volume and not to the disk
            // beneath.
            text +=
                onFolder && onFolder->freeBytes > 7 * 1048576 && onFolder->freeBytes <= 8 * 1048576
                    ? " 8m"
                    : " size?";
            return text;
        });
    } catch (const test_support::ChildProcessFailure& failure) {
        GTEST_SKIP() << "a private mount namespace is not available here: " << failure.what();
    }
    if (result.starts_with("no mount")) {
        GTEST_SKIP() << "tmpfs mounts are refused on this machine (" << result << ")";
    }
    SCOPED_TRACE(result);
    std::vector<std::string> lines;
    for (std::size_t start = 0;;) {
        const auto end = result.find('\n', start);
        // For the last line end is npos, and substr cuts the huge length to what is left. Three
        // descriptions and the closing words make four lines.
        lines.push_back(result.substr(start, end - start));
        if (end == std::string::npos) {
            break;
        }
        start = end + 1;
    }
    ASSERT_EQ(lines.size(), 4u);
    // Mounted below the drive's directory: a folder of C:, shown by its own path (the space in
    // its name arrives escaped in the mount table).
    EXPECT_TRUE(lines[0].starts_with("dev:0:")) << lines[0];
    EXPECT_TRUE(lines[0].ends_with(" | C:\\mounted volume | rw | acl")) << lines[0];
    EXPECT_TRUE(lines[1].ends_with(" | C:\\readonly | ro | acl")) << lines[1];
    // Mounted above D:'s directory: the volume is D: itself.
    EXPECT_TRUE(lines[2].ends_with(" | D:\\ | rw | acl")) << lines[2];
    EXPECT_EQ(lines[3], "distinct 8m");
}

TEST(SystemTemporaryDirectory, FollowsTmpdir) {
    const auto result = test_support::runInChildProcess([] {
        setenv("TMPDIR", "/usr", 1);
        std::string text = systemTemporaryDirectory().string();
        // A TMPDIR that names no directory has to raise an error and not yield some other
        // directory.
        setenv("TMPDIR", "/nonexistent-temporary-directory", 1);
        try {
            text += " " + systemTemporaryDirectory().string();
        } catch (const fs::filesystem_error&) {
            text += " refused";
        }
        return text;
    });
    EXPECT_EQ(result, "/usr refused");
}

}  // namespace
}  // namespace installer::platform
