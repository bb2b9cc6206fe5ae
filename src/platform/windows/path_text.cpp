#include "platform/path_text.h"

#include "platform/unicode_text.h"

namespace installer::platform {

// A Windows path is UTF-16 text: the program's UTF-8 text is converted by the program's one
// converter, never through the ANSI code page.

std::filesystem::path nativePathFromUtf8(std::string_view utf8) {
    return std::filesystem::path(wideFromUtf8Replacing(utf8));
}

std::string utf8FromNativePath(const std::filesystem::path& path) {
    return utf8FromWideReplacing(path.native());
}

}  // namespace installer::platform
