#pragma once

#include <filesystem>
#include <string_view>

namespace installer {

// The recovery transaction directory the package installer keeps beside an install directory
// while it works: a sibling named "." + product + "-" + the first 24 characters of the SHA-256
// of the directory's identity + ".transaction". Pure path arithmetic apart from the identity
// (which reads the drive table); raises what directoryIdentity raises. Any thread.
std::filesystem::path transactionDirectory(const std::filesystem::path& installDirectory,
                                           std::string_view productId);

}  // namespace installer
