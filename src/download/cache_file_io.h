#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include <wx/string.h>

// The small pieces of file input and output the cache store does through the toolkit's file
// classes. The toolkit's logging is suppressed inside each call: every failure reaches the
// caller as a result, never as a log message or a dialog. Any thread; blocks on the file system.
namespace installer {

// The toolkit's name for a native path: the path's UTF-8 form (the toolkit writes file names
// back as UTF-8). A path that is not valid UTF-8 gives an empty name, which no file opens under.
wxString toolkitFileName(const std::filesystem::path& path);

// Writes `text` into a temporary file beside `path`, flushes it to disk and commits it over
// `path`. False when the temporary file cannot be opened or any write, the flush or the commit
// fails; `path` then still holds what it held before, or nothing when the commit removed the old
// file without being able to put the new one in its place.
bool replaceFileText(const std::filesystem::path& path, std::string_view text);

// The whole content of `path` when it is at most `limit` bytes: the size is read first, exactly
// that many bytes are read, and a file that turns out longer (it grew meanwhile) or cannot be
// read gives none. No checks on the path itself.
std::optional<std::string> readSmallFile(const std::filesystem::path& path, std::uintmax_t limit);

}  // namespace installer
