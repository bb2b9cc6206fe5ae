#pragma once

#include <cstddef>
#include <string_view>
#include <vector>

// Where text may be broken, by the Unicode rules: line-break opportunities (UAX #14) and the
// boundaries of user-perceived characters (grapheme clusters, UAX #29). Offsets count wchar_t
// units of the text. Windows: ICU of the system (icu.dll); Linux: ICU's BreakIterator. Pure; any
// thread; never raises.
namespace installer::platform {

struct LineBreak {
    // A line may start at this offset (the break lies before the unit at it); the text's end
    // is the last one.
    std::size_t offset = 0;
    // The rules require a new line here: after a line feed, a carriage return or another
    // mandatory break.
    bool mandatory = false;
};

// Every place after the text's start where a line may end, in increasing order, the text's end
// included (nothing for an empty text). "路径。" may break after "路" but not before "。";
// "C:\Apps\Vantrell" has no break inside, being one word to these rules. A unit that is no
// code point (an unpaired surrogate) counts as one character of unknown kind.
std::vector<LineBreak> lineBreaks(std::wstring_view text);

// The offsets at which user-perceived characters begin, in increasing order, with the text's
// end added: a base letter and its combining marks, or a surrogate pair, are never split.
std::vector<std::size_t> characterBoundaries(std::wstring_view text);

}  // namespace installer::platform
