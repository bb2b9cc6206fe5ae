/*
 * Runs the install steps for the Windows package and carries state from one step to the next.
 * verifyPackage leaves the verified files and their holds for runInstaller, which refuses to run
 * without them. verifyInstallation leaves the contract and the installed files' holds for
 * launchApplication, which verifies by itself when nothing usable is kept. The state has no lock,
 * so calls on one object must not overlap.
 */
#include "install/windows_backend.h"

#include <optional>
#include <utility>

#include "foundation/install_directory_lock.h"
#include "install/install_failures.h"
#include "install/installation_verification.h"
#include "install/installer_execution.h"
#include "install/package_verification.h"
#include "preflight/install_location_rules.h"

namespace installer {

namespace fs = std::filesystem;

bool InstallBackend::needsAuthorization(const DownloadResult&) {
    return true;
}

std::optional<InstallerDiagnostics> InstallBackend::installerDiagnostics() {
    return std::nullopt;
}

namespace {

// The reference points into the download's own snapshot and must not outlive it.
const PreflightResult& snapshotOf(const DownloadResult& download) {
    if (!download.preflight) {
        throw install_failures::snapshotOfOtherProduct();
    }
    return *download.preflight;
}

class WindowsBackend final : public InstallBackend {
  public:
    WindowsBackend(ProductIdentity identity, WindowsBackendSettings settings)
        : identity_(std::move(identity)),
          extraTrustedRoots_(std::move(settings.extraTrustedRoots)),
          launcher_(settings.launchTiming) {}

    void verifyPackage(const DownloadResult& download, const std::atomic<bool>& cancel) override {
        // Both results are dropped before the new check, so that after a failure runInstaller
        // finds no older package to run.
        verifiedPackage_.reset();
        installation_.reset();
        verifiedPackage_ =
            installer::verifyPackage(download, cancel, identity_, extraTrustedRoots_, progress);
    }

    std::uint32_t runInstaller(const DownloadResult& download,
                               const std::function<void()>& started) override {
        // Cleared first, so that a run that raises does not leave the diagnostics of an earlier
        // one.
        diagnostics_.reset();
        const PreflightResult& snapshot = snapshotOf(download);
        if (!verifiedPackage_) {
            throw install_failures::installerMissing();
        }
        InstallerRun run;
        run.installerPath = verifiedPackage_->installerPath;
        run.installDirectory = snapshot.target.install_dir;
        run.productId = identity_.productId;
        run.version = snapshot.version;
        // Both callbacks work on verifiedPackage_. checkBeforeStart dereferences it, so it must be
        // called before releaseArtifactLocks empties it; after the release, another run needs a
        // new verifyPackage.
        run.releaseArtifactLocks = [this] { verifiedPackage_.reset(); };
        run.checkBeforeStart = [this] { verifiedPackage_->requireUnchanged(); };
        run.started = started;
        InstallerRunResult result = installer::runInstaller(run);
        diagnostics_ = std::move(result.diagnostics);
        return result.exitCode;
    }

    std::optional<InstallerDiagnostics> installerDiagnostics() override { return diagnostics_; }

    void verifyInstallation(const DownloadResult& download) override {
        installation_.reset();
        installation_ =
            installer::verifyInstallation(download, identity_, extraTrustedRoots_, progress);
    }

    void launchApplication(const DownloadResult& download) override {
        const PreflightResult& snapshot = snapshotOf(download);
        const fs::path& directory = snapshot.target.install_dir;
        // installation_ is tested first because the later terms dereference it. The version term
        // matters when this download pins another version than the kept contract, the identity
        // term when the directory at that path has been replaced.
        const bool stillVerified = installation_ && installation_->unchanged() &&
                                   installation_->contract.version == snapshot.version &&
                                   installation_->installedIdentity == directoryIdentity(directory);
        if (!stillVerified) {
            verifyInstallation(download);
        }
        // installation_ has a value on both ways here, since verifyInstallation either fills it or
        // raises.
        const fs::path program = directory / fs::path(installation_->contract.entry);
        if (!launcher_.pending()) {
            // Wine opens the program by its path: nobody else may be able to swap it, or a
            // directory above it, between this check and that open.
            requireSecureInstallLocation(program);
        }
        launcher_.launch(program, directory, installation_->contract.product);
    }

  private:
    ProductIdentity identity_;
    std::vector<fs::path> extraTrustedRoots_;
    std::optional<VerifiedPackage> verifiedPackage_;
    std::optional<InstallerDiagnostics> diagnostics_;
    std::optional<VerifiedInstallation> installation_;
    ApplicationLauncher launcher_;
};

}  // namespace

std::unique_ptr<InstallBackend> makeWindowsBackend(ProductIdentity identity,
                                                   WindowsBackendSettings settings) {
    return std::make_unique<WindowsBackend>(std::move(identity), std::move(settings));
}

}  // namespace installer
