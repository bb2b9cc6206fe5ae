/*
 * Runs the package installer elevated and turns the way it ends into an exit code or an exception.
 * runInstaller builds the command line, lets the caller recheck the files, starts the process and
 * waits, while a LockRelease guard decides when the artifact locks go. The order matters: the
 * recheck sits right before the start, and the locks stay until the process has ended. The
 * diagnostics log is consulted only after a failed exit.
 */
#include "install/installer_execution.h"

#include "install/exit_class.h"
#include "install/install_failures.h"
#include "install/package_contract.h"
#include "platform/file_times.h"
#include "platform/paths.h"
#include "platform/unicode_text.h"

namespace installer {

namespace {

constexpr int kCancelled = 1223;
constexpr int kAccessDenied = 5;
constexpr int kElevationRequired = 740;
constexpr int kAccessDisabledByPolicy = 1260;

std::wstring wideOf(const std::string& utf8) {
    const auto points = platform::decodeUtf8(utf8);
    if (!points) {
        throw preflight_failures::invalidLocation();
    }
    return platform::wideFromCodePoints(*points);
}

// Goes from native path to Windows text, code points and UTF-8; a failure at any stage leaves utf8
// empty, so one test covers them all.
std::string parametersFor(const std::filesystem::path& installDirectory) {
    const auto text = platform::windowsTextFromNative(installDirectory);
    const auto points = text ? platform::codePointsFromWide(*text) : std::nullopt;
    const auto utf8 = points ? platform::encodeUtf8(*points) : std::nullopt;
    if (!utf8) {
        throw preflight_failures::invalidLocation();
    }
    return buildNsisArguments(*utf8);
}

// Calls the release once, on every way out of the run.
class LockRelease {
  public:
    explicit LockRelease(const std::function<void()>& release) : release_(release) {}
    LockRelease(const LockRelease&) = delete;
    LockRelease& operator=(const LockRelease&) = delete;
    ~LockRelease() { now(); }
    void now() {
        if (!done_ && release_) {
            // Set before the call, so the destructor does not release a second time after an
            // explicit now().
            done_ = true;
            release_();
        }
    }
    // The locks outlive the run: they stay until the next verification drops them.
    void keep() { done_ = true; }

  private:
    // A reference, so the InstallerRun must outlive the guard.
    const std::function<void()>& release_;
    bool done_ = false;
};

}  // namespace

std::uint32_t waitForInstaller(platform::Process& process) {
    const auto exitCode = process.wait(std::nullopt);
    if (!exitCode || process.waitFailed()) {
        throw install_failures::installWait();
    }
    return *exitCode;
}

InstallerRunResult runInstaller(const InstallerRun& run) {
    const std::wstring parameters = wideOf(parametersFor(run.installDirectory));

    platform::ProcessStart start;
    start.program = run.installerPath;
    start.parameters = parameters;
    start.workingDirectory = run.installerPath.parent_path();
    start.elevated = true;

    LockRelease locks(run.releaseArtifactLocks);
    // Runs with the guard in place, so the locks are released if it throws.
    if (run.checkBeforeStart) {
        run.checkBeforeStart();
    }
    // Taken before the start, because the log reader rejects a log older than this; a later time
    // could rule out one written by a quick failure.
    const std::uint64_t startFileTime = platform::currentFileTime();
    auto started = run.startProcess ? run.startProcess(start) : platform::startProcess(start);
    if (!started.process && started.windowsError == 0) {
        // Started, yet nothing to wait on: the package may be running and reading what was
        // verified, so the locks are not ours to drop here.
        locks.keep();
        throw install_failures::noProcessHandle();
    }
    if (!started.process) {
        locks.now();
        switch (started.windowsError) {
            // A declined prompt is a result, not an exception: it is reported as exit code 1, as
            // if the installer had returned that itself.
            case kCancelled:
                return InstallerRunResult{1, std::nullopt};
            case kAccessDenied:
            case kElevationRequired:
            case kAccessDisabledByPolicy:
                throw install_failures::authorizationDenied(started.windowsError);
            default:
                throw install_failures::installStart(started.windowsError);
        }
    }
    if (run.started) {
        run.started();
    }
    InstallerRunResult result;
    // If the wait throws, the guard's destructor releases the locks instead of the call below.
    result.exitCode = waitForInstaller(*started.process);
    locks.now();
    if (exitClass(result.exitCode) == 4) {
        result.diagnostics = readInstallerDiagnostics(run.productId, run.installDirectory,
                                                      run.version, startFileTime);
    }
    return result;
}

}  // namespace installer
