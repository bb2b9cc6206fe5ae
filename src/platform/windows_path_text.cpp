/*
 * Splits absolute drive paths into segments and rebuilds them in normal form from the characters
 * alone. One template holds the drive-root test for narrow and wide text, and that test guards the
 * rest: without a root the splitter returns no segments and the normaliser no value. The
 * normaliser joins what the splitter returns, so dots and doubled separators are already resolved
 * by then.
 */
#include "platform/windows_path_text.h"

namespace installer::platform {

namespace {

template <typename Char>
bool startsWithDriveRootOf(std::basic_string_view<Char> text) {
    return text.size() >= 3 && isDriveLetter(text[0]) && text[1] == Char(':') &&
           isWindowsSeparator(text[2]);
}

}  // namespace

bool startsWithDriveRoot(std::wstring_view text) {
    return startsWithDriveRootOf(text);
}

bool startsWithDriveRoot(std::string_view text) {
    return startsWithDriveRootOf(text);
}

bool isDriveRoot(std::wstring_view text) {
    return text.size() >= 2 && isDriveLetter(text[0]) && text[1] == L':' &&
           (text.size() == 2 || (text.size() == 3 && isWindowsSeparator(text[2])));
}

std::vector<std::wstring_view> resolvedDrivePathSegments(std::wstring_view text) {
    std::vector<std::wstring_view> segments;
    if (!startsWithDriveRoot(text)) {
        return segments;
    }
    std::size_t start = 3;
    // start may equal the size: a trailing separator, or "C:\" alone, yields one last empty
    // segment, which is dropped. Beyond that, substr would throw.
    while (start <= text.size()) {
        std::size_t end = start;
        while (end < text.size() && !isWindowsSeparator(text[end])) {
            ++end;
        }
        const std::wstring_view segment = text.substr(start, end - start);
        if (segment == L"..") {
            // A ".." at the root is swallowed, so "C:\..\a" leaves just "a".
            if (!segments.empty()) {
                segments.pop_back();
            }
        } else if (!segment.empty() && segment != L".") {
            segments.push_back(segment);
        }
        start = end + 1;
    }
    return segments;
}

std::optional<std::wstring> lexicalNormalWindowsText(std::wstring_view text) {
    if (!startsWithDriveRoot(text)) {
        return std::nullopt;
    }
    // The root test admits only ASCII letters, so one below 'a' is already upper case.
    const wchar_t letter = text[0] >= L'a' ? static_cast<wchar_t>(text[0] - L'a' + L'A') : text[0];
    std::wstring result{letter, L':', L'\\'};
    const std::vector<std::wstring_view> segments = resolvedDrivePathSegments(text);
    for (std::size_t index = 0; index < segments.size(); ++index) {
        if (index > 0) {
            result += L'\\';
        }
        result += segments[index];
    }
    return result;
}

}  // namespace installer::platform
