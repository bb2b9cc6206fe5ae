/*
 * Proves, just before the package installer runs, that the downloaded files are the pinned ones
 * and that the install target still suits them. Holds on the files are taken first, then sizes and
 * hashes are compared, then the installer's publisher and version resource, and then the holds are
 * asked whether anything changed meanwhile. Hashing before holding would let a file be altered
 * after its hash had matched. The target is resolved afresh last. A failure leaves by exception,
 * so the caller gets the holds only when each step has passed.
 */
#include "install/package_verification.h"

#include <algorithm>
#include <optional>
#include <string>
#include <system_error>

#include "download/cache_root.h"
#include "foundation/sha256.h"
#include "foundation/value_rules.h"
#include "install/install_failures.h"
#include "install/package_contract.h"
#include "install/package_signature.h"
#include "platform/paths.h"
#include "platform/unicode_text.h"
#include "preflight/host_platform.h"
#include "preflight/space_check.h"
#include "preflight/target_resolution.h"

namespace installer {

namespace fs = std::filesystem;

namespace {

// An allow-list: a combination that is not named here, such as windows with arm64, is refused.
// Only macOS packages are limited to one file; a windows package may have several, and
// verifyPackage finds its installer by role.
bool isKnownPackageKind(const ManifestPackage& package) {
    if (package.platform == "windows") {
        return package.arch == "x64" && package.format == "nsis";
    }
    if (package.platform == "macos") {
        return (package.arch == "arm64" || package.arch == "x86_64") && package.format == "dmg" &&
               package.files.size() == 1;
    }
    return false;
}

std::string utf8FileName(const fs::path& path) {
    const std::u8string name = path.filename().u8string();
    return std::string(name.begin(), name.end());
}

// Drops the empty last component that a trailing separator leaves, so that "/cache/payload/" and
// "/cache/payload" compare equal. The has_relative_path test ends the loop at a bare root, whose
// parent_path is the root itself.
fs::path withoutTrailingSeparators(fs::path path) {
    while (path.has_relative_path() && !path.has_filename()) {
        path = path.parent_path();
    }
    return path;
}

// The install directory as the Windows text (UTF-8) the package installer and the location
// rules take.
std::string windowsTextUtf8(const fs::path& directory) {
    // Each conversion runs only if the one before it gave a value, so a failure in any of the
    // three ends in the same error.
    const auto wide = platform::windowsTextFromNative(directory);
    const auto codePoints = wide ? platform::codePointsFromWide(*wide) : std::nullopt;
    const auto utf8 = codePoints ? platform::encodeUtf8(*codePoints) : std::nullopt;
    if (!utf8) {
        throw preflight_failures::invalidLocation();
    }
    return *utf8;
}

// Takes the holds in the order of the paths, each after the checks of its own path. When a later
// file fails, the exception destroys the vector and with it the holds already taken.
std::vector<platform::FileHold> holdArtifacts(const std::vector<fs::path>& paths,
                                              const fs::path& cacheRoot) {
    std::vector<platform::FileHold> holds;
    for (const fs::path& path : paths) {
        std::error_code error;
        const fs::file_status status = fs::status(path, error);
        // A missing file can set the error code too, so it is excluded here and gets
        // artifactMissing below.
        if (error && status.type() != fs::file_type::not_found) {
            throw fs::filesystem_error("exists", path, error);
        }
        if (status.type() == fs::file_type::not_found) {
            throw install_failures::artifactMissing();
        }
        checkInstallMember(path, true);
        // Run only from where it was verified: the cache's own payload directory, below a root
        // that no other user can change.
        if (pathBelowCacheRoot(cacheRoot, path).empty()) {
            throw install_failures::productOrContractInvalid();
        }
        requireSecureCachePath(cacheRoot, path);
        auto hold = platform::FileHold::take(path);
        if (!hold) {
            throw install_failures::artifactBusy();
        }
        holds.push_back(std::move(*hold));
    }
    return holds;
}

// The install location, plan and space as they are now, not as the preflight saw them.
void recheckInstallTarget(const PreflightResult& snapshot, const std::atomic<bool>& cancel,
                          std::string_view productId) {
    const HostPlatform host = probeHostPlatform();
    const InstallTarget fresh =
        resolveTarget(windowsTextUtf8(snapshot.target.install_dir), snapshot.target.cache_dir, host,
                      cancel, productId, std::string());
    // These calls are made for what they raise; nothing they return is used. installPlan gets the
    // version found installed now, so a change since the preflight counts.
    installPlan(snapshot.version, fresh.installed_version);
    checkSpace(snapshot.package, fresh, std::uint64_t{0});
    buildNsisArguments(windowsTextUtf8(fresh.install_dir));
}

}  // namespace

bool VerifiedPackage::unchanged() const {
    return std::all_of(artifactHolds.begin(), artifactHolds.end(),
                       [](const platform::FileHold& hold) { return hold.unchanged(); });
}

void VerifiedPackage::requireUnchanged() const {
    if (!unchanged()) {
        throw install_failures::artifactAltered();
    }
    // Unchanged content is not enough: the permissions of a directory above the file may have
    // changed since the hold was taken, so each path is checked again.
    for (const platform::FileHold& hold : artifactHolds) {
        requireSecureCachePath(cacheRoot, hold.path());
    }
}

void verifyArtifacts(const DownloadResult& download, const std::atomic<bool>& cancel,
                     const std::function<void(double)>& progress) {
    const PreflightResult* snapshot = download.preflight.get();
    // The counts must match because the loop below, and the one in verifyPackage, index
    // payloadPaths by the position in package.files.
    if (snapshot == nullptr || snapshot->package.files.empty() ||
        download.payloadPaths.size() != snapshot->package.files.size()) {
        throw install_failures::productOrContractInvalid();
    }
    const ManifestPackage& package = snapshot->package;
    if (!isKnownPackageKind(package)) {
        throw install_failures::productOrContractInvalid();
    }
    const fs::path directory =
        withoutTrailingSeparators(download.payloadPaths.front().parent_path());
    std::uint64_t total = 0;
    for (const ManifestFile& file : package.files) {
        total = addBytes(total, file.bytes);
    }
    std::uint64_t done = 0;
    for (std::size_t index = 0; index < package.files.size(); ++index) {
        const fs::path& path = download.payloadPaths[index];
        const ManifestFile& file = package.files[index];
        checkInstallMember(path, true);
        if (!path.is_absolute() || withoutTrailingSeparators(path.parent_path()) != directory ||
            utf8FileName(path) != file.name) {
            throw install_failures::productOrContractInvalid();
        }
        if (fs::file_size(path) != file.bytes) {
            throw install_failures::artifactAltered();
        }
        HashProgress hashed;
        // Without a callback, or with a total of 0, nothing is reported, which also avoids
        // dividing by zero. For files of 100 and 300 bytes, 150 bytes into the second gives (150 +
        // 100) / 400 = 0.625. The min keeps a file that yields more bytes than the snapshot states
        // from pushing the fraction above 1.
        if (progress && total != 0) {
            hashed = [&](std::uint64_t bytes) {
                progress(static_cast<double>(std::min(file.bytes, bytes) + done) /
                         static_cast<double>(total));
            };
        }
        if (sha256File(path, &cancel, hashed) != file.sha256) {
            throw install_failures::artifactAltered();
        }
        done += file.bytes;
    }
}

VerifiedPackage verifyPackage(const DownloadResult& download, const std::atomic<bool>& cancel,
                              const ProductIdentity& identity,
                              const std::vector<fs::path>& extraTrustedRoots,
                              const std::function<void(double)>& progress) {
    const PreflightResult* snapshot = download.preflight.get();
    if (snapshot == nullptr || snapshot->product != identity.productId) {
        throw install_failures::snapshotOfOtherProduct();
    }
    checkTestIsolation(identity.productId, snapshot->target.install_dir);

    VerifiedPackage verified;
    verified.cacheRoot = snapshot->target.cache_dir;
    verified.artifactHolds = holdArtifacts(download.payloadPaths, verified.cacheRoot);
    verifyArtifacts(download, cancel, progress);
    const std::vector<ManifestFile>& files = snapshot->package.files;
    for (std::size_t index = 0; index < files.size(); ++index) {
        if (files[index].role != "installer") {
            continue;
        }
        verified.installerPath = download.payloadPaths[index];
        verifyPublisher(verified.installerPath, identity.publisherFingerprint, extraTrustedRoots);
        checkVersionResource(verified.installerPath, identity.productId, snapshot->version);
    }
    if (verified.installerPath.empty()) {
        throw install_failures::installerMissing();
    }
    // What was hashed and checked must still be what is held.
    if (!verified.unchanged()) {
        throw install_failures::artifactAltered();
    }
    recheckInstallTarget(*snapshot, cancel, identity.productId);
    return verified;
}

}  // namespace installer
