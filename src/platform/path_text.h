#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

// A path as UTF-8 text and back: the one place that says how the program's UTF-8 text (member
// and record names, remembered directories, messages) meets the native path the system opens.
// On Linux a native path is bytes, UTF-8 by convention; on Windows it is UTF-16. Any thread;
// reads the file system only as windowsTextFromNative does; never raises.
namespace installer::platform {

// UTF-8 text -> native path. Linux: the bytes as they are. Windows: the text in UTF-16, each
// malformed part of the UTF-8 as U+FFFD.
std::filesystem::path nativePathFromUtf8(std::string_view utf8);

// The path as the entry it names: normalised lexically and without a trailing separator, which
// would ask the system for the directory a link leads to rather than for the link itself.
std::filesystem::path withoutTrailingSeparator(const std::filesystem::path& path);

// The native path's own text in UTF-8 (no drive mapping). Linux: the bytes as they are.
// Windows: the UTF-16 text in UTF-8, each unpaired surrogate as U+FFFD.
std::string utf8FromNativePath(const std::filesystem::path& path);

// The path's Windows text ("C:\Apps\Vantrell企业版", windowsTextFromNative) in UTF-8: what the
// package installer, the location rules and the directory identities take. Empty optional when
// the path has no Windows text or that text is no Unicode.
std::optional<std::string> windowsTextUtf8(const std::filesystem::path& path);

// A path as messages show it (UTF-8): its Windows text where it has one, otherwise its own
// native text (utf8FromNativePath), never through a narrow code page.
std::string shownPath(const std::filesystem::path& path);

}  // namespace installer::platform
