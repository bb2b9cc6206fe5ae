/*
 * Turns a failed installer's exit code into the error shown to the user. tableRow picks a base
 * error from the code alone, and mapInstallerExit then lays the installer's own log over it, when
 * there is one, taking mainly its message.
 */
#include "install/installer_exit_mapping.h"

#include <string>

#include "install/install_failures.h"

namespace installer {

namespace {

using namespace install_failures;

PreflightError tableRow(std::uint32_t exitCode) {
    switch (exitCode) {
        case 32:
            return filesInUse();
        case 1618:
        // 0x0652 is 1618, so this is the same condition in its wrapped form. It needs its own
        // case, or the 0x8007 test below would claim it.
        case 0x80070652u:
            return anotherInstallRunning();
        case 61001:
            return prepareFailed();
        case 61002:
            return extractFailed();
        case 61003:
            return applyFailed();
        case 61004:
            return filesDifferFromRecord();
        case 61005:
            return packageNeedsNewerSystem();
        case 61006:
            return packageNeedsLocalNtfs();
        case 61007:
            return permissionsNotKept();
        case 61008:
            return packageSpaceInsufficient();
        case 61009:
            return packagePartsMissing();
        case 61010:
            return recoveryRecordInvalid();
        case 61011:
            return higherVersionInstalled();
        case 61012:
            return runtimeRepairNeeded();
        case 61013:
            return publisherUnverified();
        case 61014:
            return registrationFailed();
        default:
            break;
    }
    // Codes of the form 0x8007xxxx carry a Windows error in the low 16 bits: 0x80070643 passes on
    // 0x0643, which is 1603. A bare 1603 does not match and ends as installerExited.
    if ((exitCode >> 16) == 0x8007u) {
        return runtimeInstallFailed(exitCode & 0xFFFFu);
    }
    return installerExited(exitCode);
}

}  // namespace

PreflightError mapInstallerExit(std::uint32_t exitCode, const PreflightResult* snapshot,
                                const std::optional<InstallerDiagnostics>& diagnostics) {
    // The table applies only to Windows packages; without a snapshot the platform is unknown, so
    // the general error is used.
    const PreflightError base = snapshot == nullptr || snapshot->package.platform != "windows"
                                    ? installerExited(exitCode)
                                    : tableRow(exitCode);
    if (!diagnostics || diagnostics->message.empty()) {
        return base;
    }
    // The log's message replaces the base one, but its code does so only for
    // kTempSpaceInsufficient. Retryable can be switched on by kRecoveryFailed, never off.
    return {diagnostics->code == preflight_failures::kTempSpaceInsufficient ? diagnostics->code
                                                                            : base.code,
            diagnostics->message, base.retryable || diagnostics->code == kRecoveryFailed};
}

}  // namespace installer
