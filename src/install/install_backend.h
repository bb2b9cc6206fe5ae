#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>

#include "foundation/download_result.h"
#include "install/installer_diagnostics.h"

namespace installer {

// The platform work of the install stage, in the order the install service calls it: verify the
// downloaded package, run its installer, verify what it installed, start the product. Every
// operation runs on the install service's worker thread (one at a time), blocks for its whole
// step and raises PreflightError on failure (any other std::exception is a fault the service
// reports as "install-failed" or "launch-failed").
class InstallBackend {
  public:
    // Receives the completed fraction (0 to 1) of the verification running now. Set by the
    // service on the worker thread before a verification and cleared afterwards; may be empty.
    std::function<void(double)> progress;

    virtual ~InstallBackend() = default;

    // Checks the downloaded files against the pinned snapshot and the installer's signature,
    // and holds them until the installer has run. Stops with "cancelled" when `cancel` is set
    // while hashing.
    virtual void verifyPackage(const DownloadResult& download, const std::atomic<bool>& cancel) = 0;

    // Whether running the installer asks the user for system consent first. True by default.
    virtual bool needsAuthorization(const DownloadResult& download);

    // Runs the verified package installer to its end and returns its full 32-bit exit code.
    // `started` is called on the calling thread once the installer process exists.
    virtual std::uint32_t runInstaller(const DownloadResult& download,
                                       const std::function<void()>& started) = 0;

    // What the last failed installer run left to say; empty by default.
    virtual std::optional<InstallerDiagnostics> installerDiagnostics();

    // Verifies every installed file against the contract signed into the installed maintenance
    // program, and keeps the files held until the product has been started.
    virtual void verifyInstallation(const DownloadResult& download) = 0;

    // Starts the installed product and returns once it shows a window.
    virtual void launchApplication(const DownloadResult& download) = 0;

  protected:
    InstallBackend() = default;
    InstallBackend(const InstallBackend&) = delete;
    InstallBackend& operator=(const InstallBackend&) = delete;
};

}  // namespace installer
