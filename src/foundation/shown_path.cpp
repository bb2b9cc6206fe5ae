/*
 * Turns a path into UTF-8 through a chain of optional conversions, where any step that yields
 * nothing sends the path to its native form instead.
 */
#include "foundation/shown_path.h"

#include <optional>

#include "platform/paths.h"
#include "platform/unicode_text.h"

namespace installer {

std::string shownPath(const std::filesystem::path& path) {
    const std::optional<std::wstring> windowsText = platform::windowsTextFromNative(path);
    const auto codePoints = windowsText ? platform::codePointsFromWide(*windowsText) : std::nullopt;
    if (const auto utf8 = codePoints ? platform::encodeUtf8(*codePoints) : std::nullopt) {
        return *utf8;
    }
    const std::u8string native = path.u8string();
    // The UTF-8 bytes are copied unchanged; only the character type differs.
    return std::string(native.begin(), native.end());
}

}  // namespace installer
