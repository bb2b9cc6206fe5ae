#pragma once

#include <cstdint>

namespace installer {

// The class of a package installer's exit code: 0 success (0), 1 success with cleanup deferred
// (3010), 2 success with a restart required (3011), 3 cancelled by the user (1, also what a
// declined elevation prompt yields), 4 failure (anything else). Pure; any thread.
int exitClass(std::uint32_t exitCode);

}  // namespace installer
