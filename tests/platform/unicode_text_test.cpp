#include "platform/unicode_text.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace installer::platform {
namespace {

// Each case under both policies: strict decoding refuses malformed input, the replacing one
// puts one U+FFFD for each malformed part and keeps the rest.
TEST(UnicodeTextTest, DecodesWellFormedUtf8AndRefusesOrReplacesTheRest) {
    struct Case {
        const char* what;
        std::string bytes;
        std::optional<std::u32string> expected;
        std::u32string replaced;
    };
    const Case cases[] = {
        {"ASCII", "a/b", U"a/b", U"a/b"},
        {"two, three and four bytes", "\xC3\xA4\xE4\xBC\x81\xF0\x9D\x92\x9C", U"ä企\U0001D49C",
         U"ä企\U0001D49C"},
        {"largest code point", "\xF4\x8F\xBF\xBF", U"\U0010FFFF", U"\U0010FFFF"},
        {"overlong slash", "\xC0\xAF", std::nullopt, U"\uFFFD\uFFFD"},
        {"overlong three-byte form", "\xE0\x80\xAF", std::nullopt, U"\uFFFD"},
        {"encoded surrogate", "\xED\xA0\x80", std::nullopt, U"\uFFFD"},
        {"above U+10FFFF", "\xF4\x90\x80\x80", std::nullopt, U"\uFFFD"},
        {"truncated sequence", "a\xE4\xBC", std::nullopt, U"a\uFFFD"},
        {"lead followed by ASCII", "a\xE4\xBCz", std::nullopt, U"a\uFFFDz"},
        {"stray continuation byte", "\x80", std::nullopt, U"\uFFFD"},
        {"five-byte lead", "\xF8\x88\x80\x80\x80", std::nullopt, U"\uFFFD\uFFFD\uFFFD\uFFFD\uFFFD"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(decodeUtf8(c.bytes), c.expected);
        EXPECT_EQ(decodeUtf8Replacing(c.bytes), c.replaced);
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
