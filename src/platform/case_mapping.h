#pragma once

#include <optional>
#include <string>
#include <string_view>

// Invariant lower-casing: the same result on every machine, whatever the user's locale (no
// Turkish dotless i, no locale tables). Windows: LCMapStringEx with the invariant locale and
// LCMAP_LOWERCASE. Linux: Unicode simple case mapping per code point (ICU u_tolower), e.g.
// "Ä" -> "ä", "ΣΑ" -> "σα"; characters without a lower-case form (CJK, digits) are unchanged and
// the length never changes. Any thread; does not block.
namespace installer::platform {

// Empty optional when the system cannot map the text (Windows: LCMapStringEx returned 0;
// Linux: the text holds a value that is not a Unicode code point, such as a surrogate or a value
// above U+10FFFF).
std::optional<std::wstring> toLowerInvariant(std::wstring_view text);

}  // namespace installer::platform
