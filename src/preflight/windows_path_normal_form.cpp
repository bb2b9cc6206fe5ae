/*
 * Splits the text after the drive root into segments, resolves them on a stack, and joins what
 * remains behind an upper-case drive letter.
 */
#include "preflight/windows_path_normal_form.h"

#include <vector>

namespace installer {

namespace {

bool isSeparator(wchar_t c) {
    return c == L'\\' || c == L'/';
}

bool isAsciiLetter(wchar_t c) {
    return (c >= L'A' && c <= L'Z') || (c >= L'a' && c <= L'z');
}

}  // namespace

std::optional<std::wstring> lexicalNormalWindowsText(std::wstring_view text) {
    // The size test guards the three index reads; "C:" and "C:foo" both give no value.
    if (text.size() < 3 || !isAsciiLetter(text[0]) || text[1] != L':' || !isSeparator(text[2])) {
        return std::nullopt;
    }
    std::vector<std::wstring_view> segments;
    std::size_t start = 3;
    // A trailing separator leaves start equal to the size, which yields one empty segment that is
    // dropped. For "c:/a/../../b", "a" is pushed and popped, the second ".." finds nothing to
    // remove, and the result is "C:\b".
    while (start <= text.size()) {
        std::size_t end = start;
        while (end < text.size() && !isSeparator(text[end])) {
            ++end;
        }
        const std::wstring_view segment = text.substr(start, end - start);
        if (segment == L"..") {
            if (!segments.empty()) {
                segments.pop_back();
            }
        } else if (!segment.empty() && segment != L".") {
            segments.push_back(segment);
        }
        start = end + 1;
    }
    const wchar_t letter = text[0] >= L'a' ? static_cast<wchar_t>(text[0] - L'a' + L'A') : text[0];
    std::wstring result{letter, L':', L'\\'};
    for (std::size_t index = 0; index < segments.size(); ++index) {
        if (index > 0) {
            result += L'\\';
        }
        result += segments[index];
    }
    return result;
}

}  // namespace installer
