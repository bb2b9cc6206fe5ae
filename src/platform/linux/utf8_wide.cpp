#include "platform/linux/utf8_wide.h"

#include "platform/unicode_text.h"

namespace installer::platform::linux_host {

// wchar_t holds one UTF-32 code point here, so the wide text is the code points themselves.

std::optional<std::wstring> wideFromUtf8(std::string_view utf8) {
    const std::optional<std::u32string> codePoints = decodeUtf8(utf8);
    if (!codePoints) {
        return std::nullopt;
    }
    return wideFromCodePoints(*codePoints);
}

std::optional<std::string> utf8FromWide(std::wstring_view wide) {
    const std::optional<std::u32string> codePoints = codePointsFromWide(wide);
    if (!codePoints) {
        return std::nullopt;
    }
    return encodeUtf8(*codePoints);
}

}  // namespace installer::platform::linux_host
