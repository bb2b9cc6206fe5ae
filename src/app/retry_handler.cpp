/*
 * Turns a retry request into a restart of the stage that can clear the failure. Space, cache and
 * path failures first ask the user for a next step; other failures pick the stage from their code
 * and the stage last active. Each restart sets activeStage beforehand, because the cancel handler
 * cancels whichever stage it names. Abandoned retries publish the last failure again.
 */
#include "app/retry_handler.h"

#include <array>
#include <string>

#include "app/flow_services.h"
#include "foundation/failure_codes.h"
#include "foundation/install_phase.h"
#include "foundation/preflight_error.h"
#include "foundation/status_model.h"

namespace installer {

namespace {

// Keep the count equal to the entries: a spare element would be an empty view, and
// offersSpaceChoice would then match an empty code.
constexpr std::array<std::string_view, 9> kSpaceChoiceCodes = {
    failure_code::kSpaceInsufficient, failure_code::kCacheSpaceInsufficient,
    failure_code::kCacheUnwritable,   failure_code::kCacheInvalid,
    failure_code::kDiskWrite,         failure_code::kVolumeReadonly,
    failure_code::kSpaceUnknown,      failure_code::kPathInaccessible,
    failure_code::kPathLink,
};

// The values are the indices askSpaceChoice returns, so they follow the order of its choices.
enum SpaceChoice { kChangeCacheDirectory = 0, kChangeInstallDirectory = 1, kRetryInPlace = 2 };

// Puts the failure back when the user abandons the retry, so the window does not stay on
// Preparing with nothing running and the retry stays at hand.
void restoreFailure(const FlowState& state, StatusModel& statusModel) {
    if (state.lastFailure) {
        statusModel.publish(*state.lastFailure);
    }
}

}  // namespace

bool offersSpaceChoice(std::string_view code) {
    for (std::string_view listed : kSpaceChoiceCodes) {
        if (code == listed) {
            return true;
        }
    }
    return false;
}

void handleRetry(FlowState& state, StatusModel& statusModel, FlowServices& services,
                 const HelpDialogActions& dialogs) {
    PreflightService& preflight = services.preflight;
    const std::string code = statusModel.current().code;
    if (offersSpaceChoice(code)) {
        const StatusSnapshot failure = state.lastFailure.value_or(statusModel.current());
        const std::optional<int> choice = askSpaceChoice(failure, dialogs);
        if (!choice) {
            restoreFailure(state, statusModel);
            return;
        }
        switch (*choice) {
            case kChangeCacheDirectory: {
                const std::optional<std::filesystem::path> directory = pickCacheFolder(dialogs);
                if (!directory) {
                    restoreFailure(state, statusModel);
                    return;
                }
                preflight.setCacheDirectory(*directory);
                // Set before the restart so that onPreflightReady finds it; the folder is
                // remembered only once that preflight succeeds.
                state.pendingCacheDirectory = *directory;
                state.activeStage = FlowStage::Preflight;
                preflight.restartPreflight();
                return;
            }
            case kChangeInstallDirectory:
                state.activeStage = FlowStage::Preflight;
                preflight.retry();
                return;
            case kRetryInPlace:
                state.activeStage = FlowStage::Preflight;
                preflight.restartPreflight();
                return;
            default:
                restoreFailure(state, statusModel);
                return;
        }
    }

    // The cause outranks the stage that failed: kDownloadMissing reported while Install is active
    // goes back to Preflight. Unlisted codes keep the active stage.
    if (isLocationFailure(code) || code == failure_code::kDownloadMissing) {
        state.activeStage = FlowStage::Preflight;
    } else if (code == failure_code::kArtifactChanged) {
        state.activeStage = FlowStage::Download;
    }
    // A download needs the preflight's lock. After a cancelled download has given it up, the retry
    // starts at Preflight, whose ready callback starts the download again.
    if (state.activeStage == FlowStage::Download && !preflight.holdsLock()) {
        state.activeStage = FlowStage::Preflight;
    }
    StageService& service = services.stage(state.activeStage);
    service.retry();
    // Covers a retry that returns with nothing running.
    if (!service.running() && statusModel.current().phase == InstallPhase::Preparing) {
        restoreFailure(state, statusModel);
    }
}

}  // namespace installer
