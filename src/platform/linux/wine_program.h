#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

// Where the `wine` program is. Programs are started with a working directory of their own (the
// package installer's directory), so a name looked up in the child would resolve an empty or
// relative PATH entry there, and a file named "wine" planted beside the package would run
// instead of Wine. So `wine` is resolved here, in the parent, to an absolute path from the
// absolute entries of PATH only.
namespace installer::platform::linux_host {

// The first absolute entry of `searchPath` (a PATH value, ":"-separated) holding an executable
// regular file named `name`; empty and relative entries are skipped. Empty optional when none
// does. Any thread; a few status queries.
std::optional<std::filesystem::path> findOnAbsolutePath(std::string_view name,
                                                        std::string_view searchPath);

// `wine` found by findOnAbsolutePath in the PATH of the process (or the system's default
// search path when PATH is unset), resolved at the first call and reused for the rest of the
// process. Empty optional when Wine is not installed. Any thread.
std::optional<std::filesystem::path> wineProgram();

}  // namespace installer::platform::linux_host
