#include "platform/ini.h"
#include "platform/linux/ini_text.h"

#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "platform/case_mapping.h"
#include "platform/unicode_text.h"

namespace installer::platform {

namespace {

constexpr wchar_t kReplacement = 0xFFFD;

std::wstring decodeUtf16Le(std::string_view bytes) {
    std::wstring text;
    for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
        const auto unit = static_cast<char32_t>(static_cast<unsigned char>(bytes[i]) |
                                                static_cast<unsigned char>(bytes[i + 1]) << 8);
        if (unit >= 0xD800 && unit <= 0xDBFF && i + 3 < bytes.size()) {
            const auto low = static_cast<char32_t>(static_cast<unsigned char>(bytes[i + 2]) |
                                                   static_cast<unsigned char>(bytes[i + 3]) << 8);
            if (low >= 0xDC00 && low <= 0xDFFF) {
                text.push_back(
                    static_cast<wchar_t>(0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00)));
                i += 2;
                continue;
            }
        }
        text.push_back(unit >= 0xD800 && unit <= 0xDFFF ? kReplacement
                                                        : static_cast<wchar_t>(unit));
    }
    return text;
}

// Text without a UTF-16 byte-order mark: UTF-8 when it is well-formed UTF-8 (with or without
// its byte-order mark), else one character per byte (Latin-1). Windows reads such a file in the
// machine's ANSI code page; ASCII, which the keys and codes use, reads the same either way.
std::wstring decodeEightBit(std::string_view bytes) {
    if (bytes.starts_with("\xEF\xBB\xBF")) {
        bytes.remove_prefix(3);
    }
    if (auto text = wideFromUtf8(bytes)) {
        return *text;
    }
    std::wstring text;
    for (unsigned char byte : bytes) {
        text.push_back(static_cast<wchar_t>(byte));
    }
    return text;
}

bool isBlank(wchar_t c) {
    return c == L' ' || c == L'\t' || c == L'\r' || c == L'\v' || c == L'\f';
}

std::wstring_view trimmed(std::wstring_view text) {
    while (!text.empty() && isBlank(text.front())) {
        text.remove_prefix(1);
    }
    while (!text.empty() && isBlank(text.back())) {
        text.remove_suffix(1);
    }
    return text;
}

bool sameName(std::wstring_view a, std::wstring_view b) {
    if (a.size() != b.size()) {
        return false;
    }
    auto lowerA = toLowerInvariant(a);
    auto lowerB = toLowerInvariant(b);
    return lowerA && lowerB && *lowerA == *lowerB;
}

// Windows hands back a value in matching single or double quotation marks without them.
std::wstring_view withoutQuotes(std::wstring_view value) {
    if (value.size() > 1 && (value.front() == L'"' || value.front() == L'\'') &&
        value.back() == value.front()) {
        return value.substr(1, value.size() - 2);
    }
    return value;
}

// Keeps at most `units` UTF-16 units; a pair that would be cut in half is left out whole.
std::wstring truncatedToUnits(std::wstring_view value, std::size_t units) {
    std::wstring kept;
    std::size_t used = 0;
    for (wchar_t c : value) {
        const std::size_t size = static_cast<char32_t>(c) > 0xFFFF ? 2 : 1;
        if (used + size > units) {
            break;
        }
        used += size;
        kept.push_back(c);
    }
    return kept;
}

}  // namespace

std::wstring readProfileString(const std::filesystem::path& file, std::wstring_view section,
                               std::wstring_view key, std::size_t bufferUnits) {
    if (bufferUnits == 0) {
        return {};
    }
    std::ifstream stream(file, std::ios::binary);
    if (!stream) {
        return {};
    }
    const std::string bytes((std::istreambuf_iterator<char>(stream)),
                            std::istreambuf_iterator<char>());
    if (stream.bad()) {
        return {};
    }
    return linux_host::profileStringFromBytes(bytes, section, key, bufferUnits);
}

std::wstring profileStringFromText(std::string_view bytes, std::wstring_view section,
                                   std::wstring_view key, std::size_t bufferUnits) {
    return linux_host::profileStringFromBytes(bytes, section, key, bufferUnits);
}

namespace linux_host {

std::wstring profileStringFromBytes(std::string_view bytes, std::wstring_view section,
                                    std::wstring_view key, std::size_t bufferUnits) {
    if (bufferUnits == 0) {
        return {};
    }
    const std::wstring text = std::string_view(bytes).starts_with("\xFF\xFE")
                                  ? decodeUtf16Le(std::string_view(bytes).substr(2))
                                  : decodeEightBit(bytes);

    // Lines before the first section header belong to no section and never match. Only the
    // first section of the wanted name is read; a later one of the same name is ignored.
    bool inWantedSection = false;
    std::wstring_view rest(text);
    while (!rest.empty()) {
        const auto end = rest.find(L'\n');
        std::wstring_view line = trimmed(rest.substr(0, end));
        rest = end == std::wstring_view::npos ? std::wstring_view() : rest.substr(end + 1);

        if (line.starts_with(L'[')) {
            if (const auto close = line.rfind(L']'); close != std::wstring_view::npos) {
                if (inWantedSection) {
                    return {};
                }
                inWantedSection = sameName(line.substr(1, close - 1), section);
                continue;
            }
        }
        if (!inWantedSection) {
            continue;
        }
        const auto equals = line.find(L'=');
        const std::wstring_view name = trimmed(line.substr(0, equals));
        if (!sameName(name, key)) {
            continue;
        }
        const std::wstring_view value = equals == std::wstring_view::npos
                                            ? std::wstring_view()
                                            : trimmed(line.substr(equals + 1));
        return truncatedToUnits(withoutQuotes(value), bufferUnits - 1);
    }
    return {};
}

}  // namespace linux_host

}  // namespace installer::platform
