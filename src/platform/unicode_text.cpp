/*
 * Converts text between UTF-8, code points and wchar_t strings, with code points as the middle
 * form of each conversion between the other two. Strict functions return an empty optional at the
 * first malformed unit, while the replacing ones put U+FFFD in its place and go on. Both UTF-8
 * decoders rest on decodeUtf8Sequence, and both readers of wide text on codePointsOfWide, so each
 * pair agrees on what is malformed. Where wchar_t has two bytes, surrogate pairs are joined and
 * split here; otherwise one unit holds one code point.
 */
#include "platform/unicode_text.h"

namespace installer::platform {

namespace {

constexpr char32_t kMaxCodePoint = 0x10FFFF;
constexpr char32_t kReplacementCharacter = 0xFFFD;

bool isSurrogate(char32_t value) {
    return value >= 0xD800 && value <= 0xDFFF;
}

}  // namespace

// Needs pos to be less than utf8.size(), because the lead byte is read unchecked. The lead's high
// bits give the length and its low bits the start of the value; a continuation byte or F8 and
// above cannot lead a sequence.
std::optional<Utf8Sequence> decodeUtf8Sequence(std::string_view utf8, std::size_t pos) {
    const auto lead = static_cast<unsigned char>(utf8[pos]);
    std::size_t length = 0;
    char32_t value = 0;
    char32_t minimum = 0;
    if (lead < 0x80) {
        return Utf8Sequence{lead, 1};
    } else if ((lead & 0xE0) == 0xC0) {
        length = 2;
        value = lead & 0x1F;
        // The smallest value that needs this length; anything lower is an overlong form, refused
        // after decoding.
        minimum = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
        length = 3;
        value = lead & 0x0F;
        minimum = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
        length = 4;
        value = lead & 0x07;
        minimum = 0x10000;
    } else {
        return std::nullopt;
    }
    // Checked before the loop so that a sequence cut off by the end of the text is never read past
    // it.
    if (utf8.size() - pos < length) {
        return std::nullopt;
    }
    for (std::size_t k = 1; k < length; ++k) {
        const auto next = static_cast<unsigned char>(utf8[pos + k]);
        if ((next & 0xC0) != 0x80) {
            return std::nullopt;
        }
        // Each continuation byte adds six bits: E2 82 AC goes from 0x2 through 0x82 to 0x20AC.
        value = (value << 6) | (next & 0x3F);
    }
    // Well-formed bits can still spell a forbidden value: C0 80 gives 0 in two bytes, ED A0 80
    // gives the surrogate D800, and F4 90 80 80 gives 0x110000.
    if (value < minimum || value > kMaxCodePoint || isSurrogate(value)) {
        return std::nullopt;
    }
    return Utf8Sequence{value, length};
}

std::optional<std::u32string> decodeUtf8(std::string_view utf8) {
    std::u32string result;
    // A code point takes at least one byte, so the byte count is an upper bound and the string
    // does not grow again.
    result.reserve(utf8.size());
    std::size_t i = 0;
    while (i < utf8.size()) {
        const std::optional<Utf8Sequence> sequence = decodeUtf8Sequence(utf8, i);
        if (!sequence) {
            return std::nullopt;
        }
        result.push_back(sequence->codePoint);
        i += sequence->length;
    }
    return result;
}

std::u32string decodeUtf8Replacing(std::string_view utf8) {
    std::u32string result;
    result.reserve(utf8.size());
    std::size_t i = 0;
    while (i < utf8.size()) {
        if (const std::optional<Utf8Sequence> sequence = decodeUtf8Sequence(utf8, i)) {
            result.push_back(sequence->codePoint);
            i += sequence->length;
            continue;
        }
        // The malformed part: the lead byte, and when it is a valid lead (C2..F4) the
        // continuation bytes that follow it, up to the length it announces.
        const auto lead = static_cast<unsigned char>(utf8[i]);
        std::size_t announced = 1;
        if (lead >= 0xC2 && lead <= 0xDF) {
            announced = 2;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            announced = 3;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            announced = 4;
        }
        // Starting at 1 guarantees progress on every malformed byte. For E2 82 41 the loop stops
        // at 41, which is no continuation byte: E2 82 becomes one U+FFFD and 41 is then decoded as
        // "A".
        std::size_t consumed = 1;
        while (consumed < announced && i + consumed < utf8.size() &&
               (static_cast<unsigned char>(utf8[i + consumed]) & 0xC0) == 0x80) {
            ++consumed;
        }
        result.push_back(kReplacementCharacter);
        i += consumed;
    }
    return result;
}

std::optional<std::string> encodeUtf8(std::u32string_view codePoints) {
    std::string result;
    result.reserve(codePoints.size());
    for (const char32_t value : codePoints) {
        // Refusing surrogates and values beyond the range here means that what is written can be
        // read back by decodeUtf8.
        if (value > kMaxCodePoint || isSurrogate(value)) {
            return std::nullopt;
        }
        if (value < 0x80) {
            result.push_back(static_cast<char>(value));
        } else if (value < 0x800) {
            result.push_back(static_cast<char>(0xC0 | (value >> 6)));
            result.push_back(static_cast<char>(0x80 | (value & 0x3F)));
        } else if (value < 0x10000) {
            result.push_back(static_cast<char>(0xE0 | (value >> 12)));
            result.push_back(static_cast<char>(0x80 | ((value >> 6) & 0x3F)));
            result.push_back(static_cast<char>(0x80 | (value & 0x3F)));
        } else {
            result.push_back(static_cast<char>(0xF0 | (value >> 18)));
            result.push_back(static_cast<char>(0x80 | ((value >> 12) & 0x3F)));
            result.push_back(static_cast<char>(0x80 | ((value >> 6) & 0x3F)));
            result.push_back(static_cast<char>(0x80 | (value & 0x3F)));
        }
    }
    return result;
}

// Validates nothing: the callers below pass only code points that the decoders accepted or U+FFFD.
std::wstring wideFromCodePoints(std::u32string_view codePoints) {
    std::wstring result;
    result.reserve(codePoints.size());
    for (const char32_t value : codePoints) {
        if constexpr (sizeof(wchar_t) == 2) {
            if (value >= 0x10000) {
                // The offset has 20 bits, ten for each half. U+1F600 gives 0xF600, which splits
                // into 0x3D and 0x200 and so becomes D83D DE00.
                const char32_t offset = value - 0x10000;
                result.push_back(static_cast<wchar_t>(0xD800 + (offset >> 10)));
                result.push_back(static_cast<wchar_t>(0xDC00 + (offset & 0x3FF)));
                continue;
            }
        }
        result.push_back(static_cast<wchar_t>(value));
    }
    return result;
}

namespace {

// The code points of the wide text; a unit that is no code point (an unpaired surrogate, a value
// above U+10FFFF) is refused (empty optional) or, with `replace`, read as U+FFFD.
std::optional<std::u32string> codePointsOfWide(std::wstring_view wide, bool replace) {
    std::u32string result;
    result.reserve(wide.size());
    for (std::size_t i = 0; i < wide.size(); ++i) {
        char32_t value = static_cast<char32_t>(wide[i]);
        if constexpr (sizeof(wchar_t) == 2) {
            // A high surrogate without a low one after it keeps its value and fails the check
            // below. The index has not moved, so the following unit is still examined on its own.
            if (value >= 0xD800 && value <= 0xDBFF && i + 1 < wide.size()) {
                const auto low = static_cast<char32_t>(wide[i + 1]);
                if (low >= 0xDC00 && low <= 0xDFFF) {
                    value = 0x10000 + ((value - 0xD800) << 10) + (low - 0xDC00);
                    ++i;
                }
            }
        }
        // With a four-byte wchar_t no pairs are joined, so each surrogate unit ends up here, even
        // when two would form a pair. A negative unit turns into a huge unsigned value and is
        // caught as well.
        if (value > kMaxCodePoint || isSurrogate(value)) {
            if (!replace) {
                return std::nullopt;
            }
            value = kReplacementCharacter;
        }
        result.push_back(value);
    }
    return result;
}

}  // namespace

std::optional<std::u32string> codePointsFromWide(std::wstring_view wide) {
    return codePointsOfWide(wide, false);
}

std::optional<std::wstring> wideFromUtf8(std::string_view utf8) {
    const std::optional<std::u32string> codePoints = decodeUtf8(utf8);
    if (!codePoints) {
        return std::nullopt;
    }
    return wideFromCodePoints(*codePoints);
}

std::wstring wideFromUtf8Replacing(std::string_view utf8) {
    return wideFromCodePoints(decodeUtf8Replacing(utf8));
}

std::optional<std::string> utf8FromWide(std::wstring_view wide) {
    // Going through code points makes a surrogate pair one four-byte sequence instead of two
    // three-byte ones.
    const std::optional<std::u32string> codePoints = codePointsOfWide(wide, false);
    if (!codePoints) {
        return std::nullopt;
    }
    return encodeUtf8(*codePoints);
}

std::string utf8FromWideReplacing(std::wstring_view wide) {
    // Every code point left is a scalar value, so the encoding cannot fail.
    return encodeUtf8(*codePointsOfWide(wide, true)).value_or(std::string());
}

// Counts UTF-16 units whatever the size of wchar_t, so with a four-byte wchar_t the result can
// exceed the length of the wide string: "A" followed by U+1F600 counts 3.
std::size_t utf16Length(std::u32string_view codePoints) {
    std::size_t units = 0;
    for (const char32_t value : codePoints) {
        units += value >= 0x10000 ? 2 : 1;
    }
    return units;
}

}  // namespace installer::platform
