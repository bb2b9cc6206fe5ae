#include "platform/paths.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

// On Windows the Windows text of a path is the native path, resolved as the system resolves a
// full path.
namespace installer::platform {
namespace {

TEST(WindowsPathsTest, DrivePathsAreTheirOwnNativePaths) {
    EXPECT_EQ(nativePathFromWindows(L"c:/Apps//X/./y/../"), std::filesystem::path(L"C:\\Apps\\X"));
    EXPECT_EQ(nativePathFromWindows(L"C:\\"), std::filesystem::path(L"C:\\"));
    for (const wchar_t* text : {L"Apps\\X", L"\\\\server\\share\\x", L"C:relative", L""}) {
        EXPECT_FALSE(nativePathFromWindows(text)) << std::filesystem::path(text).string();
    }
    EXPECT_EQ(windowsTextFromNative(L"c:\\Apps\\Vantrell\\"), L"C:\\Apps\\Vantrell");
    EXPECT_FALSE(windowsTextFromNative(L"relative"));
    EXPECT_FALSE(windowsTextFromNative(L"C:\\a\\b?c"));

    const std::vector<std::wstring> roots = driveRoots();
    EXPECT_NE(std::find(roots.begin(), roots.end(), L"C:\\"), roots.end());
    EXPECT_TRUE(std::is_sorted(roots.begin(), roots.end()));
}

}  // namespace
}  // namespace installer::platform
