#pragma once

#include <string>
#include <string_view>

namespace installer {

// The character is white space to Unicode (property White_Space): the ASCII spaces and line
// ends, the no-break spaces, the typographic spaces and the ideographic space of Chinese input.
bool isWhiteSpace(wchar_t c);

// The text without the white space at its start and end.
std::wstring_view withoutSurroundingWhiteSpace(std::wstring_view text);

}  // namespace installer
