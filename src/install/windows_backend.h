#pragma once

#include <filesystem>
#include <memory>
#include <vector>

#include "foundation/product_identity.h"
#include "install/application_launch.h"
#include "install/install_backend.h"

namespace installer {

// What the Windows backend is built with besides the product identity.
struct WindowsBackendSettings {
    // PEM files of root certificates trusted besides the system's by every signature check of
    // the backend (the package installer, the installed maintenance program, the entry program
    // and the uninstaller). Empty in the production build; the test entry names its test root.
    std::vector<std::filesystem::path> extraTrustedRoots;
    // How the launch polls for the product's window and how long it waits per attempt.
    LaunchTiming launchTiming;
};

// The backend that installs the Windows package (on Linux: inside the Wine prefix):
//   verifyPackage       verifyPackage of package_verification.h; keeps the installer path and
//                       the holds on the downloaded files (released once the installer ended);
//   runInstaller        runInstaller of installer_execution.h ("/S /D=<install directory>",
//                       elevated, full exit code) once the held files are shown unchanged and
//                       out of other users' reach immediately before the start
//                       (VerifiedPackage::requireUnchanged); keeps the diagnostics of a failed
//                       run;
//   verifyInstallation  verifyInstallation of installation_verification.h; keeps the verified
//                       contract, the holds on the installed files and the install directory's
//                       identity until the next verification or the backend's end;
//   launchApplication   verifies the installation again unless the kept contract still applies
//                       (every held file unchanged, same install directory identity, pinned
//                       version), then, right before starting the contract's entry program
//                       through ApplicationLauncher, requires it to pass the secure-path rule
//                       (requireSecureInstallLocation: "path-link"); a process still starting at
//                       the time limit stays held and the next launch watches it.
// Failures are those of the called pieces. One worker thread at a time; every step blocks.
std::unique_ptr<InstallBackend> makeWindowsBackend(ProductIdentity identity,
                                                   WindowsBackendSettings settings = {});

}  // namespace installer
