/*
 * Runs a table of Windows paths through lexicalNormalWindowsText and compares each result, with
 * nullopt expected for text that lacks a drive letter, colon and separator at its start.
 */
#include "preflight/windows_path_normal_form.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace installer {
namespace {

TEST(LexicalNormalWindowsText, NormalisesTheTextAndKeepsItsLetterCase) {
    // In the second row y is undone by the .. after it, and only the drive letter changes case.
    const struct {
        const wchar_t* text;
        std::optional<std::wstring> expected;
    } cases[] = {
        {L"C:\\Windows", L"C:\\Windows"},
        {L"c:/APPS//X/./y/../", L"C:\\APPS\\X"},
        {L"D:\\", L"D:\\"},
        {L"D:/..", L"D:\\"},  // never above the drive root
        {L"D:\\a\\..\\..\\b", L"D:\\b"},
        {L"E:\\照片\\新建 (2)\\", L"E:\\照片\\新建 (2)"},
        {L"C:", std::nullopt},
        {L"C:Apps", std::nullopt},
        {L"\\\\server\\share", std::nullopt},
        {L"1:\\x", std::nullopt},
        {L"", std::nullopt},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(std::wstring(row.text));
        EXPECT_EQ(lexicalNormalWindowsText(row.text), row.expected);
    }
}

}  // namespace
}  // namespace installer
