#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace installer {

// What a failed package installer left to say: the failure code and message to show (UTF-8),
// the message already ending in " 诊断日志：" and the log file's path.
struct InstallerDiagnostics {
    std::string code;
    std::string message;
};

// Reads "latest.ini" in "<program data>\<product>-installer-logs", the log the package installer
// writes when it fails. Used only when the log is trustworthy and about this run: a single-link
// regular file of at most 64 KiB, owned by an administrator and writable by nobody else (as a
// protected directory is), written at or after startFileTime (the FILETIME-scale time taken
// just before the installer was started) and not after now, in a protected directory, reached
// through no link, whose section "Error" names the install directory's identity digest as
// "Target" and the pinned version as "Version", with a "Code" and a "Message" (each read into
// 2048 UTF-16 units). The file is opened and read once. Empty optional otherwise; never
// raises. Install worker thread; blocks for a few file reads.
std::optional<InstallerDiagnostics> readInstallerDiagnostics(
    std::string_view productId, const std::filesystem::path& installDirectory,
    std::string_view version, std::uint64_t startFileTime);

}  // namespace installer
