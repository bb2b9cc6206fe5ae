/*
 * Judges how directoryProtection and fileProtection rate a directory and a file in it by owner,
 * mode bits and POSIX ACL. The fixture makes a fresh temporary root, and each case below it is
 * boiled down to two letters, directory first and file second. The table of owners needs root,
 * because only root can give files away. It creates its directories first, then rates them twice,
 * once in the test process and once through runAsUnprivilegedUser, so that the same files are seen
 * by two effective users.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "platform/directory_handle.h"
#include "platform/protected_directory.h"
#include "support/unprivileged_child.h"

namespace installer::platform {
namespace {

using test_support::kUnprivilegedId;
using test_support::runAsUnprivilegedUser;

// Entry tags as the kernel's ACL attribute stores them. Their rising values are also the order the
// entries must have, which the sort in aclGranting relies on. kUndefinedId fills the id of entries
// that name no particular user or group.
constexpr std::uint32_t kUserObject = 1, kUser = 2, kGroupObject = 4, kGroup = 8, kMask = 0x10,
                        kOther = 0x20, kUndefinedId = 0xFFFFFFFF;
// Must differ from root and from kUnprivilegedId, so that both viewers meet a stranger. No such
// account has to exist, since chown and the ACL take plain numbers.
constexpr unsigned kAnotherUser = 1000;

using Acl = std::vector<std::array<std::uint32_t, 3>>;  // {tag, permissions, id}

// Sets the access ACL of `path` in the kernel's form.
void setAcl(const std::filesystem::path& path, const Acl& entries) {
    // Four bytes of version, then eight for each entry: tag (2), permissions (2), id (4). The five
    // entries of aclGranting make 4 + 5 * 8 = 44 bytes.
    std::vector<unsigned char> raw(4);
    const std::uint32_t version = 2;
    std::memcpy(raw.data(), &version, 4);
    for (const auto& [tag, permissions, id] : entries) {
        const auto tag16 = static_cast<std::uint16_t>(tag);
        const auto permissions16 = static_cast<std::uint16_t>(permissions);
        unsigned char entry[8];
        std::memcpy(entry, &tag16, 2);
        std::memcpy(entry + 2, &permissions16, 2);
        std::memcpy(entry + 4, &id, 4);
        raw.insert(raw.end(), entry, entry + 8);
    }
    // A failed ASSERT leaves only this helper: the caller goes on, with the test already marked as
    // failed.
    ASSERT_EQ(setxattr(path.c_str(), "system.posix_acl_access", raw.data(), raw.size(), 0), 0)
        << std::strerror(errno);
}

// A minimal ACL plus one entry, in the order the kernel wants (by tag).
Acl aclGranting(std::uint32_t tag, std::uint32_t permissions, std::uint32_t id,
                std::uint32_t mask = 7) {
    // The fixed entries give write to the owner alone, so the added entry is the one other
    // possible writer. The mask caps it: permissions 7 under mask 5 leave 7 & 5 = 5, read and
    // execute without write.
    Acl acl = {{kUserObject, 7, kUndefinedId},
               {tag, permissions, id},
               {kGroupObject, 5, kUndefinedId},
               {kMask, mask, kUndefinedId},
               {kOther, 5, kUndefinedId}};
    // Arrays compare by their first element, here the tag. A kGroup entry (8) thus moves from
    // second place to between kGroupObject (4) and kMask (0x10).
    std::sort(acl.begin(), acl.end());
    return acl;
}

char letterOf(DirectoryProtection protection) {
    switch (protection) {
        case DirectoryProtection::Protected:
            return 'P';
        case DirectoryProtection::NotProtected:
            return 'N';
        case DirectoryProtection::Unreadable:
            break;
    }
    return 'U';
}

// The directory's protection and that of the file "f" inside it, opened: two letters.
std::string protectionLetters(const std::filesystem::path& directory) {
    OpenFile file = openRegularFileForReading(directory / "f");
    return {letterOf(directoryProtection(directory)), letterOf(fileProtection(file))};
}

class ProtectedDirectory : public ::testing::Test {
  protected:
    void SetUp() override {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "vantrell-protected-XXXXXX").string();
        // mkdtemp fills in the X's within the string itself, so root_ may be set only afterwards.
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        root_ = pattern;
        // mkdtemp makes the directory for its owner alone (0700). Without this the unprivileged
        // child could not reach the cases below it.
        ASSERT_EQ(chmod(root_.c_str(), 0755), 0);
    }
    void TearDown() override {
        // Still empty when mkdtemp failed, as the ASSERT left SetUp before the assignment.
        if (!root_.empty()) {
            std::filesystem::remove_all(root_);
        }
    }

    // A directory holding a file "f", both with `owner`, `mode` (the file without execute bits
    // and readable by all) and `acl`.
    std::filesystem::path make(const std::string& name, unsigned owner, mode_t mode,
                               const Acl& acl = {}) {
        const std::filesystem::path directory = root_ / name;
        std::filesystem::create_directory(directory);
        std::ofstream(directory / "f") << "x";
        // The file's mode follows the directory's: 0775 gives 0664 and 0757 gives 0646, so a
        // writable directory also has a writable file.
        for (const auto& [path, pathMode] :
             {std::pair{directory, mode}, std::pair{directory / "f", (mode & 0666) | 0444}}) {
            // The ACL comes last on purpose. On a path that has an ACL, chmod sets the mask from
            // the group bits, so a later chmod to 0755 would mask off the write that the case
            // grants.
            EXPECT_EQ(chown(path.c_str(), owner, owner), 0) << std::strerror(errno);
            EXPECT_EQ(chmod(path.c_str(), pathMode), 0);
            if (!acl.empty()) {
                setAcl(path, acl);
            }
        }
        return directory;
    }

    std::filesystem::path root_;
};

TEST_F(ProtectedDirectory, OwnDirectoryWithoutOtherWritersIsProtectedForAnyUser) {
    // What a user running Wine has in their own prefix: they are its administrator.
    const auto directory = root_ / "own";
    std::filesystem::create_directory(directory);
    std::ofstream(directory / "f") << "x";
    // Modes are set explicitly because those given at creation depend on the umask. Nothing
    // changes owner here, so the test runs for any user.
    ASSERT_EQ(chmod(directory.c_str(), 0755), 0);
    ASSERT_EQ(chmod((directory / "f").c_str(), 0644), 0);
    EXPECT_EQ(protectionLetters(directory), "PP");
    ASSERT_EQ(chmod(directory.c_str(), 0775), 0);
    ASSERT_EQ(chmod((directory / "f").c_str(), 0666), 0);
    EXPECT_EQ(protectionLetters(directory), "NN");
}

TEST_F(ProtectedDirectory, AdministratorsAreRootAndTheEffectiveUser) {
    if (geteuid() != 0) {
        GTEST_SKIP() << "directories of other owners can only be made as root";
    }
    // Each row: the directory and its file as seen by root and by the ordinary user 65534
    // (P protected, N not protected; directory letter then file letter).
    struct Row {
        const char* what;
        unsigned owner;
        mode_t mode;
        Acl acl;
        const char* asRoot;
        const char* asUser;
    };
    // Root and the viewer itself count as administrators, whether as owner or in an ACL entry. A
    // directory of user 65534 is therefore "NN" to root but "PP" to that user, while write for a
    // group or for others is "NN" to both.
    const std::vector<Row> rows = {
        {"root's, no other writer", 0, 0755, {}, "PP", "PP"},
        {"the ordinary user's, no other writer", kUnprivilegedId, 0755, {}, "NN", "PP"},
        {"another user's", kAnotherUser, 0755, {}, "NN", "NN"},
        {"root's, group may write", 0, 0775, {}, "NN", "NN"},
        {"root's, others may write", 0, 0757, {}, "NN", "NN"},
        {"the ordinary user's, group may write", kUnprivilegedId, 0775, {}, "NN", "NN"},
        {"ACL grants write to another user", 0, 0755, aclGranting(kUser, 7, kAnotherUser), "NN",
         "NN"},
        {"ACL grants write to the ordinary user", 0, 0755, aclGranting(kUser, 7, kUnprivilegedId),
         "NN", "PP"},
        {"ACL grants write to root", kUnprivilegedId, 0755, aclGranting(kUser, 7, 0), "NN", "PP"},
        {"ACL grants write to a group", 0, 0755, aclGranting(kGroup, 6, 100), "NN", "NN"},
        {"ACL write masked off", 0, 0755, aclGranting(kUser, 7, kAnotherUser, 5), "PP", "PP"},
    };
    std::vector<std::filesystem::path> directories;
    for (std::size_t index = 0; index < rows.size(); ++index) {
        directories.push_back(make("case" + std::to_string(index), rows[index].owner,
                                   rows[index].mode, rows[index].acl));
    }
    // Every row adds three characters, two letters and a space, so row 3 is read back below from
    // position 9.
    const std::string asUser = runAsUnprivilegedUser([&] {
        std::string letters;
        for (const auto& directory : directories) {
            letters += protectionLetters(directory) + " ";
        }
        return letters;
    });
    for (std::size_t index = 0; index < rows.size(); ++index) {
        SCOPED_TRACE(rows[index].what);
        EXPECT_EQ(protectionLetters(directories[index]), rows[index].asRoot);
        EXPECT_EQ(asUser.substr(index * 3, 2), rows[index].asUser);
    }
}

// What cannot be examined gets an answer of its own, distinct from NotProtected. A
// default-constructed OpenFile stands for a file that was not opened.
TEST_F(ProtectedDirectory, MissingDirectoryOrUnopenedFileIsUnreadable) {
    EXPECT_EQ(directoryProtection(root_ / "missing"), DirectoryProtection::Unreadable);
    EXPECT_EQ(fileProtection(OpenFile()), DirectoryProtection::Unreadable);
}

}  // namespace
}  // namespace installer::platform
