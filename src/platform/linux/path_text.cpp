#include "platform/path_text.h"

namespace installer::platform {

// A Linux path is its bytes; file names here are UTF-8 by convention, and a name that is not is
// carried unchanged so that the same file is reached.

std::filesystem::path nativePathFromUtf8(std::string_view utf8) {
    return std::filesystem::path(std::string(utf8));
}

std::string utf8FromNativePath(const std::filesystem::path& path) {
    return path.native();
}

}  // namespace installer::platform
