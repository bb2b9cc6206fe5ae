/*
 * Checks two rules behind starting a program: how one argument is quoted for a Windows command
 * line, and which top-level window counts as the started process's own.
 */
#include <gtest/gtest.h>

#include "install/application_window.h"
#include "install/argument_quoting.h"

namespace installer {
namespace {

TEST(QuoteArgument, QuotesSoTheCommandLineParserReadsTheTextBack) {
    const std::pair<std::wstring, std::wstring> cases[] = {
        {L"C:\\Apps\\Vantrell\\Vantrell.exe", L"\"C:\\Apps\\Vantrell\\Vantrell.exe\""},
        {L"C:\\Program Files\\A&B\\x.exe", L"\"C:\\Program Files\\A&B\\x.exe\""},
        {L"C:\\dir\\", L"\"C:\\dir\\\\\""},      // a trailing backslash is doubled
        {L"a\\\\", L"\"a\\\\\\\\\""},            // so are several
        {L"say \"hi\"", L"\"say \\\"hi\\\"\""},  // quotation marks escaped
        {L"a\\\"b", L"\"a\\\\\\\"b\""},          // backslash before a quotation mark
        {L"", L"\"\""},
        {L"\u5B89\u88C5", L"\"\u5B89\u88C5\""},
    };
    for (const auto& [text, quoted] : cases) {
        EXPECT_EQ(quoteArgument(text), quoted);
    }
}

TEST(IsApplicationWindow, OnlyAVisibleUnownedWindowOfTheProcessCounts) {
    struct Case {
        platform::TopLevelWindow window;
        bool counts;
    };
    const Case cases[] = {
        {{42, true, false}, true},
        {{43, true, false}, false},   // another process
        {{42, false, false}, false},  // hidden main window
        {{42, true, true}, false},    // visible owned dialog
    };
    for (const auto& each : cases) {
        // A fresh probe for each case keeps an earlier match from carrying over.
        WindowProbe probe{42, false};
        // The return value is the inverse of a match: false when the window counts, true
        // otherwise.
        EXPECT_EQ(isApplicationWindow(each.window, probe), !each.counts);
        EXPECT_EQ(probe.found, each.counts);
    }
}

}  // namespace
}  // namespace installer
