#include "install/installer_diagnostics.h"

#include <exception>
#include <system_error>

#include "foundation/install_directory_lock.h"
#include "foundation/sha256.h"
#include "foundation/shown_path.h"
#include "install/package_contract.h"
#include "install/protected_directory_check.h"
#include "platform/file_times.h"
#include "platform/ini.h"
#include "platform/known_folders.h"
#include "platform/paths.h"
#include "platform/unicode_text.h"

namespace installer {

namespace {

constexpr std::size_t kValueUnits = 2048;

// UTF-8 of a wide value; a unit that is no code point reads as U+FFFD, as Windows converts it.
std::string utf8Of(std::wstring_view wide) {
    std::u32string points;
    for (wchar_t unit : wide) {
        const auto point = static_cast<char32_t>(unit);
        points.push_back((point >= 0xD800 && point <= 0xDFFF) || point > 0x10FFFF ? U'\uFFFD'
                                                                                  : point);
    }
    return platform::encodeUtf8(points).value_or(std::string());
}

std::string readValue(const std::filesystem::path& ini, std::wstring_view key) {
    return utf8Of(platform::readProfileString(ini, L"Error", key, kValueUnits));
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
    const auto status = std::filesystem::status(ini, error);
    if (error || status.type() != std::filesystem::file_type::regular) {
        return std::nullopt;  // absent, unreadable or not a file
    }
    const auto written = platform::lastWriteFileTime(ini);
    if (!written || *written < startFileTime) {
        return std::nullopt;  // left by an earlier run
    }
    checkProtectedDirectory(logDirectory);
    checkInstallMember(ini, true);

    const std::string expectedTarget = sha256Hex(directoryIdentity(installDirectory));
    if (readValue(ini, L"Target") != expectedTarget || readValue(ini, L"Version") != version) {
        return std::nullopt;
    }
    std::string code = readValue(ini, L"Code");
    std::string message = readValue(ini, L"Message");
    if (code.empty() || message.empty()) {
        return std::nullopt;
    }
    return InstallerDiagnostics{std::move(code), message + " 诊断日志：" + shownPath(ini)};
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
