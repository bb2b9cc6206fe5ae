#pragma once

#include <cstddef>
#include <filesystem>
#include <string>

namespace installer {

// The bytes of the regular file at `path`, at most limit + 1 of them: enough for the caller to
// tell a file that grew past its limit (the result is longer than `limit`) from one that did not.
// A link in the last component is refused (openRegularFileForReading); the components above are
// the caller's to check. Raises std::filesystem::filesystem_error (operation "read") when the
// file cannot be opened or read. Any thread; blocks on the read.
std::string readFileBytes(const std::filesystem::path& path, std::size_t limit);

}  // namespace installer
