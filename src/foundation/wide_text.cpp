/*
 * Decodes UTF-8 to code points, then encodes those as wide text.
 */
#include "foundation/wide_text.h"

#include "platform/unicode_text.h"

namespace installer {

std::wstring wideFromUtf8(std::string_view text) {
    return platform::wideFromCodePoints(platform::decodeUtf8Replacing(text));
}

}  // namespace installer
