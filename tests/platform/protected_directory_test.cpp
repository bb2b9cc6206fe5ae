#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "platform/protected_directory.h"

namespace installer::platform {
namespace {

// What an administrator's directory is on this host: owned by root, nobody else may write.
class ProtectedDirectory : public ::testing::Test {
  protected:
    void SetUp() override {
        if (geteuid() != 0) {
            GTEST_SKIP() << "directories owned by root can only be made as root";
        }
        std::string pattern =
            (std::filesystem::temp_directory_path() / "vantrell-protected-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        directory_ = pattern;
        ASSERT_EQ(chmod(directory_.c_str(), 0755), 0);
    }
    void TearDown() override {
        if (!directory_.empty()) {
            std::filesystem::remove_all(directory_);
        }
    }

    // Sets the access ACL: {tag, permissions, id} entries in the kernel's form.
    void setAcl(const std::vector<std::array<std::uint32_t, 3>>& entries) {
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
        ASSERT_EQ(
            setxattr(directory_.c_str(), "system.posix_acl_access", raw.data(), raw.size(), 0), 0)
            << std::strerror(errno);
    }

    std::filesystem::path directory_;
};

constexpr std::uint32_t kUserObject = 1, kUser = 2, kGroupObject = 4, kGroup = 8, kMask = 0x10,
                        kOther = 0x20, kUndefinedId = 0xFFFFFFFF;

TEST_F(ProtectedDirectory, RootOwnedWithoutOtherWritersIsProtected) {
    EXPECT_EQ(directoryProtection(directory_), DirectoryProtection::Protected);
}

TEST_F(ProtectedDirectory, GroupOrOtherWriteBitOrAnotherOwnerIsNotProtected) {
    for (mode_t mode : {0775, 0757, 0777}) {
        ASSERT_EQ(chmod(directory_.c_str(), mode), 0);
        EXPECT_EQ(directoryProtection(directory_), DirectoryProtection::NotProtected) << mode;
    }
    ASSERT_EQ(chmod(directory_.c_str(), 0755), 0);
    ASSERT_EQ(chown(directory_.c_str(), 65534, 0), 0);
    EXPECT_EQ(directoryProtection(directory_), DirectoryProtection::NotProtected);
}

TEST_F(ProtectedDirectory, AclEntryGrantingWriteToAnotherUserIsNotProtected) {
    setAcl({{kUserObject, 7, kUndefinedId},
            {kUser, 7, 1000},
            {kGroupObject, 5, kUndefinedId},
            {kMask, 7, kUndefinedId},
            {kOther, 5, kUndefinedId}});
    EXPECT_EQ(directoryProtection(directory_), DirectoryProtection::NotProtected);
}

TEST_F(ProtectedDirectory, AclWriteEntryForAGroupIsNotProtected) {
    setAcl({{kUserObject, 7, kUndefinedId},
            {kGroupObject, 5, kUndefinedId},
            {kGroup, 6, 100},
            {kMask, 7, kUndefinedId},
            {kOther, 5, kUndefinedId}});
    EXPECT_EQ(directoryProtection(directory_), DirectoryProtection::NotProtected);
}

TEST_F(ProtectedDirectory, AclWriteMaskedOffOrGrantedToRootStaysProtected) {
    setAcl({{kUserObject, 7, kUndefinedId},
            {kUser, 7, 0},
            {kUser, 5, 1000},
            {kGroupObject, 5, kUndefinedId},
            {kMask, 5, kUndefinedId},
            {kOther, 5, kUndefinedId}});
    // The mask without write leaves the root entry's write to the owner alone; the group bits of
    // the mode now show the mask (r-x).
    EXPECT_EQ(directoryProtection(directory_), DirectoryProtection::Protected);
}

TEST_F(ProtectedDirectory, MissingDirectoryIsUnreadable) {
    EXPECT_EQ(directoryProtection(directory_ / "missing"), DirectoryProtection::Unreadable);
}

}  // namespace
}  // namespace installer::platform
