#include "platform/case_mapping.h"

#include <unicode/uchar.h>

namespace installer::platform {

std::optional<std::wstring> toLowerInvariant(std::wstring_view text) {
    // wchar_t holds one UTF-32 code point on Linux, so each unit maps on its own; ICU's simple
    // mapping needs no locale, unlike towlower.
    static_assert(sizeof(wchar_t) == 4, "the Linux host keeps wide text as UTF-32");
    std::wstring lowered;
    lowered.reserve(text.size());
    for (const wchar_t unit : text) {
        const auto codePoint = static_cast<UChar32>(unit);
        if (codePoint < 0 || codePoint > 0x10FFFF || (codePoint >= 0xD800 && codePoint <= 0xDFFF)) {
            return std::nullopt;
        }
        lowered.push_back(static_cast<wchar_t>(u_tolower(codePoint)));
    }
    return lowered;
}

}  // namespace installer::platform
