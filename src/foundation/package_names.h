#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

// The fixed names shared by the package, its contract and the installed product. Compared byte
// for byte unless a rule says otherwise.
namespace installer {

inline constexpr std::string_view kProductId = "kestrin-vantrell";
inline constexpr std::string_view kTestProductId = "kestrin-vantrell-installer-test";
inline constexpr std::string_view kProductEntryName = "Vantrell.exe";
inline constexpr std::string_view kTestProductEntryName = "installer-test-app.exe";
inline constexpr std::string_view kInstallRecordFileName = ".kestrin-vantrell-install.json";
inline constexpr std::string_view kMaintenanceProgramName = "installer-maintenance.exe";
inline constexpr std::string_view kUninstallProgramName = "uninstall.exe";
inline constexpr std::string_view kPayloadOwnerMarkerName = ".payload-owner";
inline constexpr std::string_view kTestIsolationDirectoryName = "KestrinInstallerTest";
inline constexpr std::string_view kArchiveExtension = ".7z";

// Largest contract text and largest install record, in bytes.
inline constexpr std::size_t kMaxContractBytes = 1048576;
inline constexpr std::size_t kMaxInstallRecordBytes = 1048576;
// Largest size of one member (2^53 - 1, the largest integer every JSON reader keeps exactly).
inline constexpr std::uint64_t kMaxMemberBytes = 9007199254740991ULL;
// Longest install directory handed to the package installer, in UTF-16 code units.
inline constexpr std::size_t kMaxNsisDirectoryUnits = 900;

}  // namespace installer
