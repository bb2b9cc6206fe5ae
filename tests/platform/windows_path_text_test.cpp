/*
 * Runs tables of path texts through the drive path functions, which work on the text alone. Texts
 * that do not start at a drive root have no normal form.
 */
#include "platform/windows_path_text.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace installer::platform {
namespace {

// In the second row the drive letter becomes upper case, slashes turn into single backslashes, "."
// goes, y is cancelled by "..", and the last separator is dropped.
TEST(WindowsPathText, LexicalNormalFormNormalisesTheTextAndKeepsItsLetterCase) {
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
        // Both functions must agree on each row: "C:" and "C:Apps" lack the separator after the
        // colon, so both refuse them.
        EXPECT_EQ(startsWithDriveRoot(std::wstring_view(row.text)), row.expected.has_value());
    }
}

// Here "D:" counts even without a separator, unlike in the table above.
TEST(WindowsPathText, TellsDriveRootsFromOtherText) {
    const struct {
        const wchar_t* text;
        bool driveRoot;
    } cases[] = {
        {L"D:", true},    {L"d:\\", true},  {L"D:\\", true}, {L"D:/", true},    {L"D:\\x", false},
        {L"1:\\", false}, {L"\\\\", false}, {L"", false},    {L"企:\\", false},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(std::wstring(row.text));
        EXPECT_EQ(isDriveRoot(row.text), row.driveRoot);
    }
}

}  // namespace
}  // namespace installer::platform
