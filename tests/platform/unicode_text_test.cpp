#include "platform/unicode_text.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace installer::platform {
namespace {

TEST(UnicodeTextTest, DecodesOnlyWellFormedUtf8) {
    struct Case {
        const char* what;
        std::string bytes;
        std::optional<std::u32string> expected;
    };
    const Case cases[] = {
        {"ASCII", "a/b", U"a/b"},
        {"two, three and four bytes", "\xC3\xA4\xE4\xBC\x81\xF0\x9D\x92\x9C", U"ä企\U0001D49C"},
        {"largest code point", "\xF4\x8F\xBF\xBF", U"\U0010FFFF"},
        {"overlong slash", "\xC0\xAF", std::nullopt},
        {"overlong three-byte form", "\xE0\x80\xAF", std::nullopt},
        {"encoded surrogate", "\xED\xA0\x80", std::nullopt},
        {"above U+10FFFF", "\xF4\x90\x80\x80", std::nullopt},
        {"truncated sequence", "a\xE4\xBC", std::nullopt},
        {"stray continuation byte", "\x80", std::nullopt},
        {"five-byte lead", "\xF8\x88\x80\x80\x80", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(decodeUtf8(c.bytes), c.expected);
        if (c.expected) {
            EXPECT_EQ(encodeUtf8(*c.expected), c.bytes);
            EXPECT_EQ(codePointsFromWide(wideFromCodePoints(*c.expected)), c.expected);
        }
    }
    EXPECT_EQ(utf16Length(U"a企\U0001D49C"), 4u);
    EXPECT_EQ(encodeUtf8(std::u32string(1, char32_t{0xD800})), std::nullopt);
    EXPECT_EQ(codePointsFromWide(std::wstring(1, static_cast<wchar_t>(0xDC00))), std::nullopt);
}

}  // namespace
}  // namespace installer::platform
