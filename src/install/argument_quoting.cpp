/*
 * Counts a run of backslashes and writes it only when the next character, or the end, shows
 * whether it must be doubled.
 */
#include "install/argument_quoting.h"

namespace installer {

std::wstring quoteArgument(std::wstring_view text) {
    std::wstring quoted = L"\"";
    std::size_t backslashes = 0;
    for (wchar_t c : text) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        // One backslash before a quotation mark becomes two, and a third then escapes the mark.
        quoted.append(c == L'"' ? backslashes * 2 : backslashes, L'\\');
        backslashes = 0;
        if (c == L'"') {
            quoted.push_back(L'\\');
        }
        quoted.push_back(c);
    }
    quoted.append(backslashes * 2, L'\\');
    quoted.push_back(L'"');
    return quoted;
}

}  // namespace installer
