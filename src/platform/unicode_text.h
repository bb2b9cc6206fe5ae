#pragma once

#include <optional>
#include <string>
#include <string_view>

// Strict UTF-8 decoding and encoding, independent of the process locale and of the toolkit's
// converters: member names, install directories, and on the Linux host file names, registry text
// and the environment. Pure; any thread.
namespace installer::platform {

// The code points of well-formed UTF-8; empty optional for overlong forms, surrogates, values
// above U+10FFFF or truncated sequences.
std::optional<std::u32string> decodeUtf8(std::string_view utf8);

// UTF-8 of the code points; empty optional when one is a surrogate or above U+10FFFF.
std::optional<std::string> encodeUtf8(std::u32string_view codePoints);

// The text as wchar_t units: one per code point where wchar_t holds 32 bits, a surrogate pair
// above U+FFFF where it holds 16.
std::wstring wideFromCodePoints(std::u32string_view codePoints);

// The inverse of wideFromCodePoints; empty optional for an unpaired surrogate or a value above
// U+10FFFF.
std::optional<std::u32string> codePointsFromWide(std::wstring_view wide);

// Code units the code points take in UTF-16.
std::size_t utf16Length(std::u32string_view codePoints);

}  // namespace installer::platform
