#pragma once

#include <optional>
#include <string>
#include <string_view>

// The program's one UTF-8 decoder and encoder, independent of the process locale and of the
// toolkit's converters: member names, install directories, texts the window shows, and on the
// Linux host file names, registry text and the environment. Each caller picks how malformed input
// is handled: refused (decodeUtf8, wideFromUtf8, utf8FromWide), replaced by U+FFFD
// (decodeUtf8Replacing and the ...Replacing conversions), or its own fallback byte by byte
// (decodeUtf8Sequence). Pure; any thread.
namespace installer::platform {

// One well-formed UTF-8 sequence: its code point and how many bytes it takes.
struct Utf8Sequence {
    char32_t codePoint = 0;
    std::size_t length = 0;
};

// The well-formed sequence that starts at pos; empty optional for an overlong form, a surrogate,
// a value above U+10FFFF, a stray continuation byte or a truncated sequence. pos must lie inside
// the text.
std::optional<Utf8Sequence> decodeUtf8Sequence(std::string_view utf8, std::size_t pos);

// The code points of well-formed UTF-8; empty optional for overlong forms, surrogates, values
// above U+10FFFF or truncated sequences.
std::optional<std::u32string> decodeUtf8(std::string_view utf8);

// The code points of the text with each malformed part replaced by one U+FFFD: a byte that cannot
// start a sequence, or a valid lead byte with the continuation bytes that follow it (at most as
// many as the lead announces). Never fails, so a message with one bad byte still shows.
std::u32string decodeUtf8Replacing(std::string_view utf8);

// UTF-8 of the code points; empty optional when one is a surrogate or above U+10FFFF.
std::optional<std::string> encodeUtf8(std::u32string_view codePoints);

// The text as wchar_t units: one per code point where wchar_t holds 32 bits, a surrogate pair
// above U+FFFF where it holds 16.
std::wstring wideFromCodePoints(std::u32string_view codePoints);

// The inverse of wideFromCodePoints; empty optional for an unpaired surrogate or a value above
// U+10FFFF.
std::optional<std::u32string> codePointsFromWide(std::wstring_view wide);

// UTF-8 text as wide text, the program's one conversion between the two (the toolkit's and the
// system's converters are not used for it). Strict: empty optional when the bytes are not
// well-formed UTF-8 (as decodeUtf8). Replacing: each malformed part becomes one U+FFFD (as
// decodeUtf8Replacing), so a message with one bad byte still shows.
std::optional<std::wstring> wideFromUtf8(std::string_view utf8);
std::wstring wideFromUtf8Replacing(std::string_view utf8);

// Wide text as UTF-8. Strict: empty optional when a unit is an unpaired surrogate or lies above
// U+10FFFF (as codePointsFromWide). Replacing: each such unit becomes U+FFFD, as Windows
// converts it.
std::optional<std::string> utf8FromWide(std::wstring_view wide);
std::string utf8FromWideReplacing(std::wstring_view wide);

// Code units the code points take in UTF-16.
std::size_t utf16Length(std::u32string_view codePoints);

}  // namespace installer::platform
