#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

// The fixed names shared by the package, its contract and the installed product. Compared byte
// for byte unless a rule says otherwise.
namespace installer {

// This program's own version.
inline constexpr std::string_view kInstallerVersion = "0.4.0";
// The product's name: the folder it is installed into under the program-files folder (and the
// default folder appended to a picked drive root), and the "ProductName" of the package.
inline constexpr std::string_view kProductName = "Vantrell企业版";
inline constexpr const wchar_t* kProductFolderName = L"Vantrell企业版";
// The bundle a macOS install location is extended by, for the product and for the test product.
inline constexpr std::string_view kProductBundleName = "Vantrell企业版.app";
inline constexpr std::string_view kTestProductBundleName = "KestrinInstallerTest.app";
// The maker's public download page for the small installer: opened from the help dialog and
// quoted when a release needs a newer installer.
inline constexpr const char* kPublicDownloadPage = "https://www.vantrell.example/download/";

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
