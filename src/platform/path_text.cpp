/*
 * Tidies paths and renders them as UTF-8, preferring the Windows text and, for display, falling
 * back to the native text.
 */
#include "platform/path_text.h"

#include "platform/paths.h"
#include "platform/unicode_text.h"

namespace installer::platform {

std::filesystem::path withoutTrailingSeparator(const std::filesystem::path& path) {
    auto normal = path.lexically_normal();
    // "/a/b/" has an empty filename, so its parent "/a/b" is taken. A bare root has no relative
    // part and keeps its separator.
    if (normal.has_relative_path() && !normal.has_filename()) {
        normal = normal.parent_path();
    }
    return normal;
}

std::optional<std::string> windowsTextUtf8(const std::filesystem::path& path) {
    const std::optional<std::wstring> windowsText = windowsTextFromNative(path);
    if (!windowsText) {
        return std::nullopt;
    }
    return utf8FromWide(*windowsText);
}

std::string shownPath(const std::filesystem::path& path) {
    if (std::optional<std::string> text = windowsTextUtf8(path)) {
        return std::move(*text);
    }
    return utf8FromNativePath(path);
}

}  // namespace installer::platform
