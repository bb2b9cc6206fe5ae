#include "platform/directory_handle.h"

#include <windows.h>
// windows.h first.
#include <aclapi.h>

#include <gtest/gtest.h>

#include <filesystem>

#include "platform/protected_directory.h"
#include "platform/support/scratch_directory.h"

// What is created below a held directory is the current user's alone: a protected access list
// with the one entry granting them everything, inherited by nothing from above.
namespace installer::platform {
namespace {

namespace fs = std::filesystem;

bool isCurrentUser(PSID sid) {
    HANDLE token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) {
        return false;
    }
    unsigned char buffer[256] = {};
    DWORD size = 0;
    const bool read = GetTokenInformation(token, TokenUser, buffer, sizeof buffer, &size) != 0;
    CloseHandle(token);
    return read && EqualSid(sid, reinterpret_cast<TOKEN_USER*>(buffer)->User.Sid);
}

bool isLocalSystem(PSID sid) {
    return IsWellKnownSid(sid, WinLocalSystemSid) != 0;
}

// No entry lets anyone but the user (or the local system) in; where the system keeps what was
// given, the list is exactly the one protected entry for the user.
void expectPrivateToTheUser(const fs::path& path, bool exactly) {
    SCOPED_TRACE(path.string());
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    PACL list = nullptr;
    ASSERT_EQ(GetNamedSecurityInfoW(path.c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION,
                                    nullptr, nullptr, &list, nullptr, &descriptor),
              static_cast<DWORD>(ERROR_SUCCESS));
    ASSERT_NE(list, nullptr);
    for (DWORD index = 0; index < list->AceCount; ++index) {
        void* entry = nullptr;
        ASSERT_TRUE(GetAce(list, index, &entry));
        const auto* allowed = static_cast<const ACCESS_ALLOWED_ACE*>(entry);
        const PSID sid = const_cast<DWORD*>(&allowed->SidStart);
        EXPECT_TRUE(isCurrentUser(sid) || isLocalSystem(sid)) << "entry " << index;
    }
    if (exactly) {
        SECURITY_DESCRIPTOR_CONTROL control = 0;
        DWORD revision = 0;
        GetSecurityDescriptorControl(descriptor, &control, &revision);
        EXPECT_NE(control & SE_DACL_PROTECTED, 0) << "nothing inherited from above";
        ASSERT_EQ(list->AceCount, 1u);
        void* entry = nullptr;
        ASSERT_TRUE(GetAce(list, 0, &entry));
        const auto* allowed = static_cast<const ACCESS_ALLOWED_ACE*>(entry);
        EXPECT_EQ(allowed->Header.AceType, ACCESS_ALLOWED_ACE_TYPE);
        EXPECT_EQ(allowed->Mask & FILE_ALL_ACCESS, static_cast<DWORD>(FILE_ALL_ACCESS));
        EXPECT_TRUE(isCurrentUser(const_cast<DWORD*>(&allowed->SidStart)));
    }
    LocalFree(descriptor);
}

TEST(WindowsDirectoryHandleTest, WhatIsCreatedIsPrivateToTheUser) {
    const test_support::ScratchDirectory scratch;
    const std::optional<DirectoryHandle> root = DirectoryHandle::open(scratch.path());
    ASSERT_TRUE(root);
    ASSERT_TRUE(root->createDirectories("a/b"));
    ASSERT_TRUE(root->openFile("a/b/f", FileOpenMode::truncate).isOpen());
    std::string temporaryName;
    ASSERT_TRUE(root->createTemporary(".t-", temporaryName).isOpen());
    for (const fs::path& path :
         {scratch.path() / "a", scratch.path() / "a" / "b", scratch.path() / "a" / "b" / "f",
          scratch.path() / temporaryName}) {
        expectPrivateToTheUser(path, !test_support::runsOnWine());
    }
    // The user's own directory is not an administrators' one.
    EXPECT_EQ(directoryProtection(scratch.path() / "a"), DirectoryProtection::NotProtected);
    EXPECT_EQ(fileProtection(root->openFile("a/b/f", FileOpenMode::read)),
              DirectoryProtection::NotProtected);
    if (test_support::runsOnWine()) {
        GTEST_SKIP() << "Wine keeps no security descriptor given at creation: it turns it into "
                        "Unix mode bits and reports a list made from them (the user and the "
                        "local system, not protected), so only that no one else is let in "
                        "was checked";
    }
}

}  // namespace
}  // namespace installer::platform
