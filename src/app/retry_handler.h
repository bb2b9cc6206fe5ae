#pragma once

#include <string_view>

#include "app/flow_state.h"
#include "app/help_dialogs.h"

namespace installer {

class PreflightService;
class StatusModel;

// True for the failures after which the user chooses how to go on (another download cache
// directory, another install directory, or retry in place once space has been freed):
// "space-insufficient", "cache-space-insufficient", "cache-unwritable", "cache-invalid",
// "disk-write", "volume-readonly", "space-unknown", "path-inaccessible", "path-link".
bool offersSpaceChoice(std::string_view code);

// The user asked to retry the failure in `state.lastFailure`; the model already shows the
// Preparing snapshot its retry published, which keeps the failed code.
//
// After a space or cache failure: asks through `dialogs` (askSpaceChoice) and
//   0 "更换下载缓存目录": pickCacheFolder; the picked folder becomes the preflight's cache
//     directory and state.pendingCacheDirectory, activeStage 0, restartPreflight;
//   1 "更换安装目录": activeStage 0, the preflight's retry (back to the location page);
//   2 "已释放空间，在原位置重试": activeStage 0, restartPreflight.
// Cancelling the dialog or the folder chooser starts nothing and shows the failure again.
// Otherwise: a location failure or "download-missing" makes activeStage 0, "artifact-changed"
// makes it 1, and the service of activeStage retries.
// GUI thread; blocks while a dialog is open.
void handleRetry(FlowState& state, StatusModel& statusModel, PreflightService& preflight,
                 const HelpDialogActions& dialogs);

}  // namespace installer
