#include <gtest/gtest.h>

#include <string>

#include "platform/ini.h"

// What the Linux host's own profile reader decides where Windows would take the machine's ANSI
// code page: 8-bit text that is well-formed UTF-8 reads as UTF-8.
namespace installer::platform {
namespace {

TEST(IniHost, ReadsWellFormedUtf8WithoutByteOrderMarkAsUtf8) {
    EXPECT_EQ(profileStringFromText("[Error]\nMessage=\xE6\x97\xA0\xE6\xB3\x95\n", L"Error",
                                    L"Message", 2048),
              L"\u65E0\u6CD5");
}

// A character outside the basic plane takes two units and is never cut in half.
TEST(IniHost, NeverCutsACharacterOutsideTheBasicPlaneInHalf) {
    const std::string bytes = "[Error]\nMessage=ab\xF0\x9F\x98\x80\n";
    EXPECT_EQ(profileStringFromText(bytes, L"Error", L"Message", 4), L"ab");
    EXPECT_EQ(profileStringFromText(bytes, L"Error", L"Message", 5), L"ab\U0001F600");
}

}  // namespace
}  // namespace installer::platform
