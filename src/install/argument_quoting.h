#pragma once

#include <string>
#include <string_view>

namespace installer {

// One argument quoted for a Windows command line: in quotation marks, a quotation mark inside
// escaped with a backslash, and backslashes doubled where they come before a quotation mark
// (the closing one included), so that the C run-time's command-line parser reads back exactly
// the text. A path without quotation marks comes out in quotation marks with any trailing
// backslashes doubled. Pure; any thread.
std::wstring quoteArgument(std::wstring_view text);

}  // namespace installer
