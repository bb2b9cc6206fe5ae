#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include <wx/string.h>

#include "platform/directory_handle.h"

// The small pieces of file input and output the cache store does. Every file is reached through
// its directory opened without following a link anywhere on the path (and the file itself
// without following one), so a directory swapped for a link after the cache's checks leads to a
// failure, never to a file outside the cache. Failures are results, never log messages or
// dialogs. Any thread; blocks on the file system.
namespace installer {

// The toolkit's name for a native path: the path's UTF-8 form (the toolkit writes file names
// back as UTF-8). A path that is not valid UTF-8 gives an empty name, which no file opens under.
wxString toolkitFileName(const std::filesystem::path& path);

// The directory holding `path` (absolute), opened with no link on the way; none when it is
// missing, not a directory or reached through a link.
std::optional<platform::DirectoryHandle> openParentDirectory(const std::filesystem::path& path,
                                                             platform::FileError* error = nullptr);

// Opens the regular file `path` (never through a link) in `mode`; a new file is private to the
// current user.
// Closed when it cannot be opened so.
platform::OpenFile openCacheFile(const std::filesystem::path& path, platform::FileOpenMode mode);

// Removes the file `path` itself (a link is removed, never followed). True when it is gone;
// otherwise `error` says why.
bool removeCacheFile(const std::filesystem::path& path, platform::FileError* error = nullptr);

// Renames `from` to `to`, both reached without links; with `noReplace` an existing `to` is kept
// and the call fails. `error` says why it failed.
bool renameCacheFile(const std::filesystem::path& from, const std::filesystem::path& to,
                     bool noReplace, platform::FileError* error = nullptr);

// Writes `text` into a new temporary file beside `path` (created exclusively, unpredictable
// name, private to the current user), flushes it to disk and renames it over `path`. False when the
// temporary file cannot be created or any write, the flush or the rename fails; `path` then still
// holds what it held before and the temporary file is removed.
bool replaceFileText(const std::filesystem::path& path, std::string_view text);

// The whole content of the regular file `path` when it is at most `limit` bytes: the size is
// read from the opened file, exactly that many bytes are read, and a file that turns out longer
// (it grew meanwhile), a link, a special file or an unreadable one gives none.
std::optional<std::string> readSmallFile(const std::filesystem::path& path, std::uintmax_t limit);

}  // namespace installer
