#include "install/installer_diagnostics.h"

#include <exception>
#include <system_error>

#include "foundation/install_directory_lock.h"
#include "foundation/sha256.h"
#include "install/package_contract.h"
#include "install/protected_directory_check.h"
#include "platform/directory_handle.h"
#include "platform/file_times.h"
#include "platform/ini.h"
#include "platform/known_folders.h"
#include "platform/path_text.h"
#include "platform/paths.h"
#include "platform/protected_directory.h"
#include "platform/unicode_text.h"

namespace installer {

namespace {

constexpr std::size_t kValueUnits = 2048;
// The package writes four values of at most 2048 UTF-16 units each (Target, Version, Code,
// Message) in UTF-16: under 17 KiB. A larger file is not its log; it is left unread, so a
// hostile log costs at most this much reading and memory.
constexpr std::uint64_t kLargestLog = 64 * 1024;
// "Now" is read from the clock's coarse tick, while a file system may stamp a file it writes
// with the fine clock: a log written a moment ago can carry a time up to one tick after "now".
// A stamp more than a second ahead is a time yet to come, and says nothing about this run.
constexpr std::uint64_t kStampAheadOfNow = 10'000'000;  // one second in 100 ns units

std::string readValue(std::string_view log, std::wstring_view key) {
    return platform::utf8FromWideReplacing(
        platform::profileStringFromText(log, L"Error", key, kValueUnits));
}

// The log's bytes when it can be trusted to be the package's, from this run: a single-link
// regular file reached through no link, owned by an administrator and writable by nobody else
// (the trust boundary is the user who owns the prefix; see protected_directory.h), written at or
// after startFileTime and not later than now (a time in the future says nothing about this
// run), at most kLargestLog bytes. Opened once and read once, so what was checked is what is
// read.
std::optional<std::string> readTrustedLog(const std::filesystem::path& logDirectory,
                                          std::uint64_t startFileTime) {
    const auto directory = platform::DirectoryHandle::open(logDirectory);
    if (!directory) {
        return std::nullopt;
    }
    platform::OpenFile file = directory->openFile("latest.ini", platform::FileOpenMode::read);
    if (!file.isOpen() || !file.status().isSoleRegularFile() ||
        platform::fileProtection(file) != platform::DirectoryProtection::Protected) {
        return std::nullopt;  // absent, a link, not a lone regular file, or others may write it
    }
    const auto written = platform::lastWriteFileTime(file);
    if (!written || *written < startFileTime ||
        *written > platform::currentFileTime() + kStampAheadOfNow) {
        return std::nullopt;  // left by an earlier run, or stamped with a time yet to come
    }
    return platform::readWholeFile(file, kLargestLog);
}

std::optional<InstallerDiagnostics> readTrusted(std::string_view productId,
                                                const std::filesystem::path& installDirectory,
                                                std::string_view version,
                                                std::uint64_t startFileTime) {
    const auto programData = platform::programDataFolder();
    const auto programDataPath =
        programData ? platform::nativePathFromWindows(*programData) : std::nullopt;
    if (!programDataPath) {
        return std::nullopt;
    }
    const auto logDirectory = *programDataPath / (std::string(productId) + "-installer-logs");
    const auto ini = logDirectory / "latest.ini";

    std::error_code error;
    if (!std::filesystem::exists(logDirectory, error)) {
        return std::nullopt;  // the package left no log
    }
    checkProtectedDirectory(logDirectory);
    const auto log = readTrustedLog(logDirectory, startFileTime);
    if (!log) {
        return std::nullopt;
    }

    const std::string expectedTarget = sha256Hex(directoryIdentity(installDirectory));
    if (readValue(*log, L"Target") != expectedTarget || readValue(*log, L"Version") != version) {
        return std::nullopt;
    }
    std::string code = readValue(*log, L"Code");
    std::string message = readValue(*log, L"Message");
    if (code.empty() || message.empty()) {
        return std::nullopt;
    }
    return InstallerDiagnostics{std::move(code),
                                message + " 诊断日志：" + platform::shownPath(ini)};
}

}  // namespace

std::optional<InstallerDiagnostics> readInstallerDiagnostics(
    std::string_view productId, const std::filesystem::path& installDirectory,
    std::string_view version, std::uint64_t startFileTime) {
    try {
        return readTrusted(productId, installDirectory, version, startFileTime);
    } catch (const std::exception&) {
        return std::nullopt;  // a log that cannot be trusted is simply not used
    }
}

}  // namespace installer
