#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "foundation/checked_install_location.h"
#include "install/installer_diagnostics.h"
#include "platform/process.h"

namespace installer {

// One run of the verified package installer.
struct InstallerRun {
    std::filesystem::path installerPath;     // the verified package installer
    std::filesystem::path installDirectory;  // the pinned install directory (native path)
    // The same directory as checked Windows text (VerifiedPackage::installLocation): what the
    // command line takes. A run without one starts nothing and raises "path-invalid".
    std::optional<CheckedInstallLocation> installLocation;
    std::string productId;  // names the diagnostics directory
    std::string version;    // the pinned version the diagnostics must name
    // Closes and drops the locks on the downloaded files; called once, as soon as the installer
    // has ended or could not be started. Not called when the system reports it started but hands
    // over no process: the package may then be running, and the locks stay until the next
    // verification drops them. May be empty.
    std::function<void()> releaseArtifactLocks;
    // Called immediately before the installer process is started; raises when what was
    // verified is no longer what would run (nothing is started then). May be empty.
    std::function<void()> checkBeforeStart;
    // Called on the calling thread once the installer process exists. May be empty.
    std::function<void()> started;
    // Starts the installer; empty means platform::startProcess. Tests set it to reach the
    // outcomes the host never produces, such as a start without a process or an error.
    std::function<platform::StartOutcome(const platform::ProcessStart&)> startProcess;
};

struct InstallerRunResult {
    std::uint32_t exitCode = 2;
    // Set only after a failed run (exit class 4) that left a trustworthy log.
    std::optional<InstallerDiagnostics> diagnostics;
};

// Runs the package installer silently with administrator rights ("/S /D=<install directory>",
// working directory the installer's own) and waits for it without a time limit. A declined
// elevation prompt returns exit code 1. Raises the failures of buildNsisArguments before
// anything starts ("path-invalid", also for a run without installLocation), what checkBeforeStart
// raises (the artifact locks are released then), "authorization-denied" (Windows errors 5, 740,
// 1260), "install-start" (any other start error, or no process), and "install-wait". A non-zero
// exit code is no failure here. Install worker thread; blocks for the whole installer run.
InstallerRunResult runInstaller(const InstallerRun& run);

// Waits without a time limit for the installer to end: its unsigned 32-bit exit code. Raises
// "install-wait" "无法读取安装进程结果。" when the end or the code cannot be read. Blocks.
std::uint32_t waitForInstaller(platform::Process& process);

}  // namespace installer
