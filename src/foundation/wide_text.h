#pragma once

#include <string>
#include <string_view>

namespace installer {

// Converts UTF-8 text (messages, paths) to the wide text the window shows. A malformed sequence
// becomes U+FFFD instead of dropping the whole text. Pure; any thread.
std::wstring wideFromUtf8(std::string_view text);

}  // namespace installer
