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
        {"byte that starts nothing", "a\xFFz", std::nullopt, U"a\uFFFDz"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(decodeUtf8(c.bytes), c.expected);
        EXPECT_EQ(decodeUtf8Replacing(c.bytes), c.replaced);
        // The wide conversions keep the same policies.
        EXPECT_EQ(wideFromUtf8(c.bytes).has_value(), c.expected.has_value());
        EXPECT_EQ(wideFromUtf8Replacing(c.bytes), wideFromCodePoints(c.replaced));
        if (c.expected) {
            EXPECT_EQ(wideFromUtf8(c.bytes), wideFromCodePoints(*c.expected));
            EXPECT_EQ(utf8FromWide(*wideFromUtf8(c.bytes)), c.bytes);
            EXPECT_EQ(encodeUtf8(*c.expected), c.bytes);
            EXPECT_EQ(codePointsFromWide(wideFromCodePoints(*c.expected)), c.expected);
        }
    }
    EXPECT_EQ(utf16Length(U"a企\U0001D49C"), 4u);
    EXPECT_EQ(encodeUtf8(std::u32string(1, char32_t{0xD800})), std::nullopt);
    EXPECT_EQ(codePointsFromWide(std::wstring(1, static_cast<wchar_t>(0xDC00))), std::nullopt);
}

// Wide text that is no Unicode (a surrogate unit without its partner, as Windows file names and
// window text may hold) is refused by the strict conversion and read as U+FFFD by the replacing
// one; a paired surrogate (16-bit wchar_t) is one code point, never two replacements.
TEST(UnicodeTextTest, ConvertsWideToUtf8StrictlyOrReplacingWhatIsNoCodePoint) {
    const auto unit = [](unsigned value) { return std::wstring(1, static_cast<wchar_t>(value)); };
    struct Case {
        const char* what;
        std::wstring wide;
        std::optional<std::string> strict;
        std::string replaced;
    };
    const Case cases[] = {
        {"Chinese and a symbol above U+FFFF", L"C:\\Apps\\企业版\U0001F4E6",
         "C:\\Apps\\\xE4\xBC\x81\xE4\xB8\x9A\xE7\x89\x88\xF0\x9F\x93\xA6",
         "C:\\Apps\\\xE4\xBC\x81\xE4\xB8\x9A\xE7\x89\x88\xF0\x9F\x93\xA6"},
        {"lone high surrogate", L"a" + unit(0xD800) + L"z", std::nullopt, "a\xEF\xBF\xBDz"},
        {"lone low surrogate at the end", L"a" + unit(0xDC00), std::nullopt, "a\xEF\xBF\xBD"},
        {"low before high", unit(0xDC00) + unit(0xD800), std::nullopt, "\xEF\xBF\xBD\xEF\xBF\xBD"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(utf8FromWide(c.wide), c.strict);
        EXPECT_EQ(utf8FromWideReplacing(c.wide), c.replaced);
    }
    if constexpr (sizeof(wchar_t) == 4) {
        EXPECT_EQ(utf8FromWide(unit(0x110000)), std::nullopt);
        EXPECT_EQ(utf8FromWideReplacing(unit(0x110000)), "\xEF\xBF\xBD");
    }
}

}  // namespace
}  // namespace installer::platform
