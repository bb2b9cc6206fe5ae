#include "ui/text_wrapping.h"

#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <wx/string.h>

namespace installer {
namespace {

// A fixed-pitch stand-in for a font, so that each row's lines can be worked out by hand: a
// Chinese character or full-width punctuation mark is two units wide, anything else one.
double units(std::wstring_view text) {
    double width = 0;
    for (const wchar_t c : text) {
        width += (c >= 0x2E80 && c <= 0x9FFF) || (c >= 0xFF00 && c <= 0xFFEF) ? 2 : 1;
    }
    return width;
}

std::string shown(const std::vector<std::wstring>& lines) {
    std::string text;
    for (const auto& line : lines) {
        text += "[" + wxString(line).utf8_string() + "]";
    }
    return text;
}

TEST(WrapLines, BreaksWhereTheRulesAllowAndPathsAfterASeparator) {
    const struct {
        const char* name;
        std::wstring text;
        double width;
        std::vector<std::wstring> lines;
    } cases[] = {
        {"a full stop never begins a line: the character before it goes along",
         L"请确认当前账户有读取权限。",
         24,
         {L"请确认当前账户有读取权", L"限。"}},
        {"nor does a comma", L"读取失败，请重试。", 8, {L"读取失", L"败，请重", L"试。"}},
        {"nor a closing bracket, and an opening one never ends a line",
         L"读取失败（错误 5），请重试。",
         10,
         {L"读取失败", L"（错误", L"5），请重", L"试。"}},
        {"a long Windows path breaks after its separators, never inside a name",
         L"C:\\Users\\Administrator\\AppData\\Local\\Temp\\vantrell\\template\\st.ini",
         30,
         {L"C:\\Users\\Administrator\\", L"AppData\\Local\\Temp\\vantrell\\", L"template\\st.ini"}},
        {"forward slashes as well, a doubled separator stays together",
         L"C:/Apps//Vantrell/data",
         10,
         {L"C:/Apps//", L"Vantrell/", L"data"}},
        {"a Chinese sentence around a path",
         L"诊断日志在 C:\\Users\\Administrator\\AppData\\Local\\Temp\\st.ini 中。",
         30,
         {L"诊断日志在 C:\\Users\\", L"Administrator\\AppData\\Local\\", L"Temp\\st.ini 中。"}},
        {"a diagnostics log's path: its names stay whole, hyphens and all",
         L"无法解包安装文件。 "
         L"诊断日志：C:\\ProgramData\\kestrin-vantrell-installer-logs\\latest.ini",
         36,
         {L"无法解包安装文件。 诊断日志：C:\\", L"ProgramData\\",
          L"kestrin-vantrell-installer-logs\\", L"latest.ini"}},
        {"a separator followed by a full stop keeps it",
         L"请检查目录 C:\\Apps\\。",
         18,
         {L"请检查目录 C:\\", L"Apps\\。"}},
        {"a word longer than the width is broken between characters, as late as fits",
         std::wstring(50, L'x'),
         20,
         {std::wstring(20, L'x'), std::wstring(20, L'x'), std::wstring(10, L'x')}},
        {"a long name in a path: up to its separator first, then between characters",
         L"C:\\Apps\\" + std::wstring(30, L'x') + L" 的属性（Windows 错误 206）。",
         20,
         {L"C:\\Apps\\", std::wstring(20, L'x'), std::wstring(10, L'x') + L" 的属性",
          L"（Windows 错误", L"206）。"}},
        {"line feeds end lines, two leave an empty one",
         L"第一行\n\n第三行\n",
         40,
         {L"第一行", L"", L"第三行"}},
        {"white space where a line ends is dropped",
         L"one two  three",
         5,
         {L"one", L"two", L"three"}},
        {"a character wider than the width gets a line of its own", L"错误", 1, {L"错", L"误"}},
        {"only white space gives no line", L" \n \u3000", 10, {}},
        {"an empty text gives no line", L"", 10, {}},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        const std::vector<std::wstring> lines = wrapLines(row.text, row.width, units);
        EXPECT_EQ(shown(lines), shown(row.lines));
        for (const auto& line : lines) {
            EXPECT_TRUE(units(line) <= row.width || line.size() == 1) << wxString(line);
        }
    }
}

constexpr FontStep kSteps[] = {{14, 22}, {13, 20}, {12, 18}, {11, 16.5}};

// The stand-in font at a size: a Chinese character is `pixels` wide, anything else half that.
double pixelsWide(std::wstring_view text, double pixels) {
    return units(text) * pixels / 2;
}

std::wstring joined(const std::vector<std::wstring>& lines) {
    std::wstring text;
    for (const auto& line : lines) {
        text += line;
    }
    return text;
}

TEST(FitTextBlock, TakesTheLargestStepAtWhichTheWholeTextFits) {
    const std::wstring sentence(28, L'字');  // 392 wide at 14, one line
    TextBlock block = fitTextBlock(sentence, 420, 66, kSteps, pixelsWide);
    EXPECT_EQ(block.step.pixels, 14);
    EXPECT_EQ(block.lines.size(), 1u);

    // Four lines at 14 or 13 do not fit 66 units; three at 12 do, nothing dropped.
    const std::wstring longer(100, L'字');
    block = fitTextBlock(longer, 420, 66, kSteps, pixelsWide);
    EXPECT_EQ(block.step.pixels, 12);
    EXPECT_EQ(block.lines.size(), 3u);
    EXPECT_EQ(joined(block.lines), longer);

    // A taller box keeps the larger step.
    block = fitTextBlock(longer, 420, 122, kSteps, pixelsWide);
    EXPECT_EQ(block.step.pixels, 14);
    EXPECT_EQ(joined(block.lines), longer);
}

// A name far longer than a line is shortened in its middle so that the sentence around it, the
// reason of the failure above all, stays whole and readable.
TEST(FitTextBlock, ShortensAnOverLongNameRatherThanLosingTheReason) {
    const std::wstring reason =
        L" 的属性（Windows 错误 206）。请确认当前账户有读取权限，或更换安装目录或下载缓存位置。";
    const std::wstring message = L"无法读取路径 C:\\Apps\\" + std::wstring(300, L'x') + reason;
    const TextBlock block = fitTextBlock(message, 420, 66, kSteps, pixelsWide);
    EXPECT_EQ(block.step.pixels, 11);
    ASSERT_LE(block.lines.size(), 4u);
    const std::wstring text = joined(block.lines);
    EXPECT_EQ(text.find(L"无法读取路径 C:\\Apps\\xxxx"), 0u) << wxString(text);
    EXPECT_NE(text.find(L"x…x"), std::wstring::npos) << wxString(text);
    EXPECT_NE(text.find(L"（Windows"), std::wstring::npos) << wxString(text);
    EXPECT_NE(text.find(L"错误 206）。请确认"), std::wstring::npos) << wxString(text);
    EXPECT_TRUE(text.ends_with(L"或更换安装目录或下载缓存位置。")) << wxString(text);
    // The shortened name is on one line, both its ends around the "…".
    const auto shortenedLine = std::find_if(
        block.lines.begin(), block.lines.end(),
        [](const std::wstring& line) { return line.find(L'…') != std::wstring::npos; });
    ASSERT_NE(shortenedLine, block.lines.end());
    EXPECT_TRUE(shortenedLine->starts_with(L"xxxx") && shortenedLine->ends_with(L"xxxx"))
        << wxString(*shortenedLine);
    // No more is cut away than the box needs: the name keeps most of a line.
    EXPECT_GE(std::count(text.begin(), text.end(), L'x'), 60) << wxString(text);

    // Lines that are many but short cannot be shortened: all are kept, the box cuts them.
    const TextBlock many = fitTextBlock(L"一\n二\n三\n四\n五\n六", 420, 66, kSteps, pixelsWide);
    EXPECT_EQ(many.step.pixels, 11);
    EXPECT_EQ(many.lines.size(), 6u);
}

}  // namespace
}  // namespace installer
