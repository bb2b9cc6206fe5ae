#pragma once

#include <filesystem>

// Whether a path is, or passes through, a symbolic link, junction or other reparse point: the
// test every path the program reads, writes or deletes passes first. Any thread; blocks only for
// a few system calls per path component.
namespace installer {

// The path itself (not followed) is a symbolic link, junction, mounted volume or other reparse
// point. A path that does not exist, or whose directory does not, is not one. Raises
// "path-inaccessible" (retryable) when the attributes cannot be read for another reason, with
// the path and the Windows error number (5 for access denied) in the message.
bool isReparsePoint(const std::filesystem::path& path);

// Some existing part of the path - its volume root, any ancestor, or the path itself - is a
// reparse point. Parts that do not exist test false. Raises as isReparsePoint.
bool passesThroughLink(const std::filesystem::path& path);

}  // namespace installer
