#include "platform/text_breaks.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <wx/string.h>

#include "platform/support/wine_host.h"

// The Unicode line-breaking and character rules, as the system gives them.
namespace installer::platform {
namespace {

std::string describe(const std::vector<LineBreak>& breaks) {
    std::string text;
    for (const LineBreak& entry : breaks) {
        text += std::to_string(entry.offset) + (entry.mandatory ? "! " : " ");
    }
    return text;
}

TEST(LineBreaks, FollowTheUnicodeRules) {
    const struct {
        std::wstring text;
        const char* breaks;  // offsets where a line may start, "!" where one must
    } cases[] = {
        {L"读取路径。", "1 2 3 5 "},        // never before the full stop
        {L"（错误）", "2 4 "},              // nor after an opening or before a closing bracket
        {L"one two", "4 7 "},               // after the space
        {L"第一\n\n第三", "1 3! 4! 5 6 "},  // line feeds end lines
        {L"a\r\nb", "3! 4 "},               // CR LF is one line end
        {L"路径 C:\\Apps 中", "1 3 5 11 12 "},
        {std::wstring(1, wchar_t(0xD800)) + L"x", "2 "},  // an unpaired surrogate
        {L"", ""},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(wxString(row.text).utf8_string());
        EXPECT_EQ(describe(lineBreaks(row.text)), row.breaks);
    }
}

// Rules the system's ICU has and Wine's line breaking (Uniscribe, Wine having no icu.dll) does not:
// a backslash between letters keeps them together, and ideographs outside the basic plane may
// break between them.
TEST(LineBreaks, KeepPathsWholeAndBreakBetweenIdeographsOutsideTheBasicPlane) {
    if (test_support::runsOnWine()) {
        GTEST_SKIP() << "Wine has no icu.dll, and its Uniscribe line rules break around a "
                        "backslash and give ideographs outside the basic plane no break class";
    }
    const struct {
        std::wstring text;
        const char* breaks;
    } cases[] = {
        {L"C:\\Apps\\Vantrell", "2 16 "},  // a path is one word after its drive
        {L"\U00020000\U00020001", sizeof(wchar_t) == 2 ? "2 4 " : "1 2 "},  // units: 2 or 1 each
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(wxString(row.text).utf8_string());
        EXPECT_EQ(describe(lineBreaks(row.text)), row.breaks);
    }
}

TEST(CharacterBoundaries, KeepMarksWithTheirLetter) {
    EXPECT_EQ(characterBoundaries(L"e\u0301x"), (std::vector<std::size_t>{0, 2, 3}));
    EXPECT_EQ(characterBoundaries(L"字\r\n"), (std::vector<std::size_t>{0, 1, 3}));
    EXPECT_EQ(characterBoundaries(L"xy"), (std::vector<std::size_t>{0, 1, 2}));
    EXPECT_EQ(characterBoundaries(L""), (std::vector<std::size_t>{0}));
}

}  // namespace
}  // namespace installer::platform
