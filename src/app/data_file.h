#pragma once

#include <filesystem>
#include <string>
#include <string_view>

// Writing the small files of the per-user data directory (the remembered cache location, the
// error report, the font cache) so that nothing planted in the directory is followed: the file is
// written into a new temporary file created exclusively under an unpredictable name, without
// following links and with its own mode, then renamed over the destination (which replaces a
// link of that name instead of writing through it). Any thread; blocks on the file system.
namespace installer {

// Creates the data directory `directory` when missing (each directory made private to the
// current user, whatever the process's defaults). False when it cannot be created, is reached
// through a link, or fails the secure-path rule (secure_path.h: another user owns or may write it
// or a directory above it).
bool ensureDataDirectory(const std::filesystem::path& directory);

// Writes `bytes` into a new temporary file in the directory of `path` (private to the current user,
// name
// ".<file name>.<random>.tmp") and flushes it. Gives the temporary file's path, or an empty path
// when the directory cannot be opened without following a link or the file cannot be written
// (nothing is left behind then).
std::filesystem::path writeTemporaryBeside(const std::filesystem::path& path,
                                           std::string_view bytes);

// writeTemporaryBeside, then renames the temporary file over `path`. False on any failure,
// with `path` holding what it held before.
bool replaceDataFile(const std::filesystem::path& path, std::string_view bytes);

}  // namespace installer
