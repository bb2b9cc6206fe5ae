#include "foundation/wide_text.h"

#include <cstdint>

namespace installer {

std::wstring wideFromUtf8(std::string_view text) {
    constexpr char32_t kReplacement = 0xFFFD;
    std::wstring wide;
    wide.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size()) {
        const auto lead = static_cast<std::uint8_t>(text[i]);
        std::size_t length = 0;
        char32_t codePoint = 0;
        char32_t minimum = 0;
        if (lead < 0x80) {
            wide.push_back(static_cast<wchar_t>(lead));
            ++i;
            continue;
        } else if (lead >= 0xC2 && lead <= 0xDF) {
            length = 2;
            codePoint = lead & 0x1F;
            minimum = 0x80;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            length = 3;
            codePoint = lead & 0x0F;
            minimum = 0x800;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            length = 4;
            codePoint = lead & 0x07;
            minimum = 0x10000;
        } else {
            wide.push_back(static_cast<wchar_t>(kReplacement));
            ++i;
            continue;
        }
        std::size_t consumed = 1;
        while (consumed < length && i + consumed < text.size()) {
            const auto next = static_cast<std::uint8_t>(text[i + consumed]);
            if ((next & 0xC0) != 0x80) {
                break;
            }
            codePoint = (codePoint << 6) | (next & 0x3F);
            ++consumed;
        }
        const bool complete = consumed == length;
        const bool surrogate = codePoint >= 0xD800 && codePoint <= 0xDFFF;
        if (!complete || codePoint < minimum || codePoint > 0x10FFFF || surrogate) {
            wide.push_back(static_cast<wchar_t>(kReplacement));
            i += consumed;
            continue;
        }
        if constexpr (sizeof(wchar_t) == 2) {
            if (codePoint >= 0x10000) {
                const char32_t offset = codePoint - 0x10000;
                wide.push_back(static_cast<wchar_t>(0xD800 + (offset >> 10)));
                wide.push_back(static_cast<wchar_t>(0xDC00 + (offset & 0x3FF)));
                i += consumed;
                continue;
            }
        }
        wide.push_back(static_cast<wchar_t>(codePoint));
        i += consumed;
    }
    return wide;
}

}  // namespace installer
