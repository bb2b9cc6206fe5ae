/*
 * Checks a finished installation in two passes over one directory: it first takes a hold on each
 * file it will rely on, then checks contents, install record and publishers while those holds are
 * kept. The maintenance program comes first because the contract read from it supplies the names
 * for the remaining holds and the data for the later checks. The holds gather in the result, so a
 * throw at a later step drops them, and a caller that keeps the result can ask unchanged() about
 * the same files afterwards.
 */
#include "install/installation_verification.h"

#include <algorithm>
#include <system_error>
#include <utility>

#include "foundation/install_directory_lock.h"
#include "foundation/shown_path.h"
#include "install/install_failures.h"
#include "install/package_signature.h"

namespace installer {

namespace fs = std::filesystem;

namespace {

const char* const kMaintenanceProgram = "installer-maintenance.exe";
const char* const kUninstaller = "uninstall.exe";
const char* const kInstallRecord = ".kestrin-vantrell-install.json";

// Separates "not there", which becomes a missing-member failure, from other status errors, which
// are raised as they are. The numbers below are compiled for Windows only, since system_category
// carries errno values elsewhere and 3, for instance, means "no such process" there.
bool countsAsAbsent(const std::error_code& error) {
    if (error == std::errc::no_such_file_or_directory || error == std::errc::not_a_directory) {
        return true;
    }
    // The Windows errors for a missing file, path, network path or name, and a bad name.
    if (error.category() == std::system_category()) {
        switch (error.value()) {
#ifdef _WIN32
            case 2:
            case 3:
            case 53:
            case 64:
            case 123:
            case 267:
                return true;
#endif
            default:
                break;
        }
    }
    return false;
}

void lockInstalledMember(const fs::path& directory, const std::string& name,
                         std::vector<platform::FileHold>& holds) {
    const fs::path path = directory / fs::path(name);
    std::error_code error;
    const fs::file_status status = fs::status(path, error);
    if (error && !countsAsAbsent(error)) {
        throw fs::filesystem_error("exists", path, error);
    }
    // An error that gets this far counts as absence, so it joins the plain not-found status.
    if (error || !fs::exists(status)) {
        throw install_failures::memberMissing(shownPath(directory), name);
    }
    checkInstallMember(path, true);
    auto hold = platform::FileHold::take(path);
    if (!hold) {
        throw install_failures::memberBusy();
    }
    holds.push_back(std::move(*hold));
}

}  // namespace

bool VerifiedInstallation::unchanged() const {
    // With no holds at all this is true.
    return std::all_of(installedHolds.begin(), installedHolds.end(),
                       [](const platform::FileHold& hold) { return hold.unchanged(); });
}

VerifiedInstallation verifyInstallation(const DownloadResult& download,
                                        const ProductIdentity& identity,
                                        const std::vector<fs::path>& extraTrustedRoots,
                                        const std::function<void(double)>& progress) {
    const PreflightResult* snapshot = download.preflight.get();
    if (snapshot == nullptr) {
        throw install_failures::snapshotOfOtherProduct();
    }
    const fs::path& directory = snapshot->target.install_dir;
    VerifiedInstallation verified;

    lockInstalledMember(directory, kMaintenanceProgram, verified.installedHolds);
    verified.contract =
        readSignedContract(directory / kMaintenanceProgram, identity, extraTrustedRoots);
    // Compared before the contract's file list is used, so another installed version is reported
    // as that and not as missing or differing files.
    if (verified.contract.version != snapshot->version) {
        throw install_failures::versionDiffers();
    }
    for (const std::string& name : ownedFileNames(verified.contract)) {
        // Already held above; skipping it keeps one hold per file.
        if (name != kMaintenanceProgram) {
            lockInstalledMember(directory, name, verified.installedHolds);
        }
    }
    lockInstalledMember(directory, kInstallRecord, verified.installedHolds);

    verifyInstalledMembers(directory, verified.contract, progress);
    verifyInstallRecord(directory, verified.contract);
    verifyPublisher(directory / fs::path(verified.contract.entry), identity.publisherFingerprint,
                    extraTrustedRoots);
    verifyPublisher(directory / kUninstaller, identity.publisherFingerprint, extraTrustedRoots);
    verified.installedIdentity = directoryIdentity(directory);
    return verified;
}

}  // namespace installer
