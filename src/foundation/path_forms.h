#pragma once

#include <filesystem>

// The two normal forms in which the program compares paths. Any thread.
namespace installer {

// The path without trailing separators, unless it is a root.
std::filesystem::path dropTrailingSeparators(std::filesystem::path path);

// Lexical normal form, no disk access: "." removed, ".." resolved against the segment before
// it, repeated separators collapsed, and trailing separators dropped unless the path is a root,
// so that "C:\Apps\New\" and "C:\Apps\New" name one directory everywhere downstream (identity,
// lock, transaction directory).
std::filesystem::path lexicalNormalForm(const std::filesystem::path& path);

// Weakly canonical form: the longest existing prefix resolved on disk (links followed, case as
// stored), the rest appended in lexical normal form, and trailing separators dropped as in
// lexicalNormalForm. Raises std::filesystem::filesystem_error of "weakly_canonical".
std::filesystem::path weaklyCanonicalForm(const std::filesystem::path& path);

}  // namespace installer
