#include "platform/path_text.h"

#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "support/wine_prefix_fixture.h"

namespace installer::platform {
namespace {

namespace fs = std::filesystem;

std::string utf8(const std::u8string& text) {
    return std::string(text.begin(), text.end());
}

// Messages show a path as the user knows it: its Windows text where a drive reaches it, else
// the native path, whose non-ASCII names survive whatever the locale's narrow encoding is.
TEST(PathText, WindowsTextWhereADriveReachesItElseTheNativePath) {
    test_support::WinePrefixFixture prefix;
    const fs::path driveD = prefix.prefix() / "drive_d";
    fs::create_directories(driveD);
    prefix.addDrive('d', driveD);
    prefix.removeDrive('z');

    struct Case {
        fs::path path;
        std::string shown;
    };
    const Case cases[] = {
        {driveD / u8"Apps" / u8"VANTRELL企业版", utf8(u8"D:\\Apps\\VANTRELL企业版")},
        {driveD, "D:\\"},
        // A name Windows text cannot hold: the native path, as it is.
        {driveD / u8"企业版:2", utf8((driveD / u8"企业版:2").u8string())},
        // No drive reaches it.
        {fs::path(u8"/srv/缓存"), utf8(u8"/srv/缓存")},
        {fs::path(u8"缓存/下载"), utf8(u8"缓存/下载")},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(shownPath(c.path), c.shown) << c.path;
    }
}

}  // namespace
}  // namespace installer::platform
