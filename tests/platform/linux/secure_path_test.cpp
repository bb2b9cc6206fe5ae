/*
 * Runs checkSecurePath against real directories, links, owners, ACLs and mounts, and compares the
 * verdict and the blamed directory with what each tree should give. The fixture makes a private
 * base per test, and the table test empties and rebuilds it for each row, so rows can reuse names
 * such as sticky. Cases that need a second owner run only as root, while the ACL and mount cases
 * skip where the host refuses the setup.
 */
#include "platform/secure_path.h"

#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "support/unprivileged_child.h"

// The secure-path rule: a place is as safe as every directory above it. Each row builds one
// tree in a private directory and names the directory the rule must blame (or none).
namespace installer::platform {
namespace {

namespace fs = std::filesystem;
using Verdict = SecurePathCheck::Verdict;
using test_support::kUnprivilegedId;

// Indexes by the enum's numeric value, so the array must keep the order in which Verdict declares
// its values. A secure result has an empty directory and comes out as "secure " with a trailing
// space, which the mount and user tests expect literally.
std::string describe(const SecurePathCheck& check) {
    const char* verdicts[] = {"secure", "changeableByOthers", "unreadable"};
    return std::string(verdicts[static_cast<int>(check.verdict)]) + " " + check.directory.string();
}

class SecurePath : public ::testing::Test {
  protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "vantrell-secure-path-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        base_ = pattern;
        // mkdtemp creates the directory with mode 0700. The test that runs the check as a second
        // user needs search permission here, or that user could not reach anything below the base.
        ASSERT_EQ(::chmod(base_.c_str(), 0755), 0);
        // What the base lies in must pass, or no row could be secure.
        ASSERT_TRUE(checkSecurePath(base_).secure()) << describe(checkSecurePath(base_));
    }
    void TearDown() override {
        // A fatal failure in SetUp still leads here, and with base_ empty nothing is removed. The
        // error_code overload keeps a failed cleanup from throwing.
        std::error_code ignored;
        fs::remove_all(base_, ignored);
    }

    // Creates missing parents too, but sets the mode only on the last directory; new parents keep
    // what the umask leaves. The chmod is needed because the umask trims creation as well: under
    // 022 a wanted 0777 would end as 0755.
    fs::path directory(const fs::path& relative, mode_t mode) {
        const fs::path path = base_ / relative;
        fs::create_directories(path);
        EXPECT_EQ(::chmod(path.c_str(), mode), 0);
        return path;
    }
    // lchown changes a link itself and not its target, which the row with another user's link
    // depends on. It takes root, so callers must be guarded by needsRoot or a check for uid 0.
    void giveToOtherUser(const fs::path& path) {
        EXPECT_EQ(::lchown(path.c_str(), kUnprivilegedId, kUnprivilegedId), 0)
            << std::strerror(errno);
    }

    fs::path base_;
};

TEST_F(SecurePath, BlamesTheFirstDirectoryAnotherUserCanChange) {
    const bool root = ::geteuid() == 0;
    struct Row {
        const char* label;
        std::function<fs::path()> arrange;  // gives the place
        Verdict verdict;
        fs::path blamed;  // relative to the base; empty: none
        bool needsRoot;
    };
    const Row rows[] = {
        {"own directories nobody else may write",
         [&] { return directory("a/b", 0755) / "c"; },
         Verdict::secure,
         {},
         false},
        {"the missing part is not examined",
         [&] { return directory("a", 0700) / "missing" / "deeper"; },
         Verdict::secure,
         {},
         false},
        {"a directory its group may write, whatever the group (here the user's own)",
         [&] {
             const fs::path shared = directory("group", 0775);
             EXPECT_EQ(::chown(shared.c_str(), ::geteuid(), ::getegid()), 0);
             return directory("group/inner", 0700);
         },
         Verdict::changeableByOthers, "group", false},
        {"a directory others may write",
         [&] {
             // 0757 leaves the group without write, so only the bit for others can cause the
             // verdict.
             directory("others", 0757);
             return directory("others/inner", 0700);
         },
         Verdict::changeableByOthers, "others", false},
        {"the place itself others may write", [&] { return directory("open", 0777); },
         Verdict::changeableByOthers, "open", false},
        {"a file others may write",
         [&] {
             const fs::path file = directory("files", 0755) / "program.exe";
             std::ofstream(file) << "MZ";
             EXPECT_EQ(::chmod(file.c_str(), 0666), 0);
             return file;
         },
         Verdict::changeableByOthers, "files/program.exe", false},
        {"another user's directory, though nobody else may write it",
         [&] {
             const fs::path theirs = directory("theirs", 0755);
             giveToOtherUser(theirs);
             return directory("theirs/mine", 0700);
         },
         Verdict::changeableByOthers, "theirs", true},
        {"a sticky directory passes to the user's own entry",
         [&] {
             // In a sticky directory only an entry's owner, the directory's owner or root may
             // rename or delete that entry, so write permission for others does not endanger an
             // entry of the user's own.
             directory("sticky", 01777);
             return directory("sticky/mine/deeper", 0700);
         },
         Verdict::secure,
         {},
         false},
        {"a sticky directory's entry of another user",
         [&] {
             directory("sticky", 01777);
             // Mode 0700 shuts out other writers, so it is the entry's owner that gets it blamed,
             // and not the sticky directory above.
             const fs::path theirs = directory("sticky/theirs", 0700);
             giveToOtherUser(theirs);
             return theirs / "x";
         },
         Verdict::changeableByOthers, "sticky/theirs", true},
        {"a sticky directory as the place itself", [&] { return directory("sticky", 01777); },
         Verdict::changeableByOthers, "sticky", false},
        {"a sticky directory of another user",
         [&] {
             // The sticky bit does not bind the directory's own owner, who can still replace the
             // entry called mine.
             const fs::path sticky = directory("their-sticky", 01777);
             giveToOtherUser(sticky);
             return directory("their-sticky/mine", 0700);
         },
         Verdict::changeableByOthers, "their-sticky", true},
        {"a link to an own directory is followed",
         [&] {
             directory("real/b", 0755);
             fs::create_directory_symlink(base_ / "real", base_ / "link");
             return base_ / "link" / "b";
         },
         Verdict::secure,
         {},
         false},
        {"a relative link is followed from where it lies",
         [&] {
             directory("rel/target", 0755);
             // From rel, where the link lies, the target resolves to rel/../rel/target, that is
             // rel/target. Taken from the working directory it would lead elsewhere.
             fs::create_directory_symlink("../rel/target", base_ / "rel" / "up");
             return base_ / "rel" / "up";
         },
         Verdict::secure,
         {},
         false},
        {"a link leading below a directory others may write",
         [&] {
             // The place is spelled to-wide, so wide appears only in the link's target. Blaming it
             // proves that the directories above the target are examined as well.
             directory("wide/deep", 0755);
             ::chmod((base_ / "wide").c_str(), 0777);
             fs::create_directory_symlink(base_ / "wide" / "deep", base_ / "to-wide");
             return base_ / "to-wide";
         },
         Verdict::changeableByOthers, "wide", false},
        {"another user's link in a sticky directory",
         [&] {
             directory("sticky", 01777);
             directory("real", 0755);
             fs::create_directory_symlink(base_ / "real", base_ / "sticky" / "their-link");
             // The target is the user's own, but the link's owner could replace the link with one
             // that leads elsewhere, so the link itself is blamed.
             giveToOtherUser(base_ / "sticky" / "their-link");
             return base_ / "sticky" / "their-link";
         },
         Verdict::changeableByOthers, "sticky/their-link", true},
        {"a loop of links",
         [&] {
             // A link may be made before its target exists. loop-a leads to loop-b and back, so
             // following has to give up at some point.
             fs::create_directory_symlink(base_ / "loop-b", base_ / "loop-a");
             fs::create_directory_symlink(base_ / "loop-a", base_ / "loop-b");
             return base_ / "loop-a" / "x";
         },
         Verdict::unreadable,
         {},
         false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        if (row.needsRoot && !root) {
            continue;  // only root can give a directory to another user
        }
        // This removes the base as well, so it is created anew, with the mode the umask leaves
        // instead of the one from SetUp.
        fs::remove_all(base_);
        fs::create_directory(base_);
        const fs::path place = row.arrange();
        const SecurePathCheck check = checkSecurePath(place);
        EXPECT_EQ(check.verdict, row.verdict) << describe(check);
        if (row.verdict == Verdict::secure) {
            EXPECT_TRUE(check.secure());
            EXPECT_TRUE(check.directory.empty()) << describe(check);
        } else if (row.verdict == Verdict::changeableByOthers) {
            EXPECT_FALSE(check.secure());
            EXPECT_EQ(check.directory, base_ / row.blamed) << describe(check);
        } else {
            EXPECT_FALSE(check.secure());
        }
    }
    EXPECT_EQ(checkSecurePath("relative/path").verdict, Verdict::unreadable);
}

// An access ACL granting write to a named user shows in the group bits as its mask.
TEST_F(SecurePath, AnAclGrantingWriteToAnotherUserCounts) {
    const fs::path shared = directory("acl", 0755);
    // The attribute is a 4-byte version followed by 8-byte entries of a 16-bit tag, 16-bit
    // permissions and a 32-bit id. Five entries make 4 + 5 * 8 = 44 bytes.
    std::vector<unsigned char> raw(4);
    const std::uint32_t version = 2;
    std::memcpy(raw.data(), &version, 4);
    // In tag order: owner rwx, the named user rwx, owning group r-x, mask rwx, others r-x.
    // 0xFFFFFFFF fills the id of entries that name nobody. Once set, stat shows mode 0775, with
    // the mask's 7 in the group bits although the owning group has 5.
    const std::array<std::array<std::uint32_t, 3>, 5> entries = {{{0x01, 7, 0xFFFFFFFF},
                                                                  {0x02, 7, kUnprivilegedId},
                                                                  {0x04, 5, 0xFFFFFFFF},
                                                                  {0x10, 7, 0xFFFFFFFF},
                                                                  {0x20, 5, 0xFFFFFFFF}}};
    for (const auto& [tag, permissions, id] : entries) {
        const auto tag16 = static_cast<std::uint16_t>(tag);
        const auto permissions16 = static_cast<std::uint16_t>(permissions);
        unsigned char entry[8];
        std::memcpy(entry, &tag16, 2);
        std::memcpy(entry + 2, &permissions16, 2);
        std::memcpy(entry + 4, &id, 4);
        raw.insert(raw.end(), entry, entry + 8);
    }
    if (::setxattr(shared.c_str(), "system.posix_acl_access", raw.data(), raw.size(), 0) != 0) {
        GTEST_SKIP() << "no POSIX ACLs here: " << std::strerror(errno);
    }
    const SecurePathCheck check = checkSecurePath(shared / "inner");
    EXPECT_EQ(check.verdict, Verdict::changeableByOthers) << describe(check);
    EXPECT_EQ(check.directory, shared);
}

// A mount point is an ordinary directory to the rule: what counts is the root of what is
// mounted there, not the directory it covers.
TEST_F(SecurePath, AMountedFileSystemIsJudgedByItsOwnRoot) {
    // Since the covered directory is 0777, the first mount can pass only if its own 0755 root is
    // judged instead.
    const fs::path point = directory("mnt", 0777);
    std::string outcome;
    try {
        outcome = test_support::runInPrivateMountNamespace([&] {
            std::string seen;
            for (const char* mode : {"mode=0755", "mode=0777"}) {
                if (::mount("tmpfs", point.c_str(), "tmpfs", 0, mode) != 0) {
                    // A refused mount comes back as text and fails the comparison below, whereas a
                    // ChildProcessFailure skips the test.
                    return std::string("mount failed: ") + std::strerror(errno);
                }
                const SecurePathCheck check = checkSecurePath(point / "inside");
                seen += std::string(mode) + ":" + describe(check) + ";";
                ::umount(point.c_str());
            }
            return seen;
        });
    } catch (const test_support::ChildProcessFailure& failure) {
        GTEST_SKIP() << failure.what();
    }
    EXPECT_EQ(outcome, "mode=0755:secure ;mode=0777:changeableByOthers " + point.string() + ";");
    // Uncovered, the directory itself is judged again.
    EXPECT_EQ(checkSecurePath(point / "inside").directory, point);
}

// "The user" is whoever runs the check: another user's own directory is theirs to trust.
TEST_F(SecurePath, TheUserIsWhoeverRunsTheCheck) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "needs root to run the check as a second uid";
    }
    const fs::path theirs = directory("theirs", 0755);
    giveToOtherUser(theirs);
    const fs::path mine = directory("mine", 0700);
    EXPECT_FALSE(checkSecurePath(theirs).secure());
    const std::string seen = test_support::runAsUnprivilegedUser([&] {
        return describe(checkSecurePath(theirs / "new")) + "|" + describe(checkSecurePath(mine));
    });
    // Their own directory passes for them, and so does root's.
    EXPECT_EQ(seen, "secure |secure ");
}

}  // namespace
}  // namespace installer::platform
