#pragma once

#include <string_view>

#include "app/flow_state.h"
#include "app/help_dialogs.h"

namespace installer {

class FlowServices;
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
//     directory and state.pendingCacheDirectory, the preflight stage, restartPreflight;
//   1 "更换安装目录": the preflight stage, the preflight's retry (back to the location page);
//   2 "已释放空间，在原位置重试": the preflight stage, restartPreflight.
// Cancelling the dialog or the folder chooser starts nothing and shows the failure again.
// Otherwise: a location failure or "download-missing" makes the preflight the active stage,
// "artifact-changed" the download, and the service of the active stage retries. A download
// retry after the preflight has let the install directory go (a cancelled download releases
// it) runs the preflight again instead, which takes the lock and then starts the download.
// A retry that leaves the model in Preparing with nothing running shows the failure again.
// GUI thread; blocks while a dialog is open.
void handleRetry(FlowState& state, StatusModel& statusModel, FlowServices& services,
                 const HelpDialogActions& dialogs);

}  // namespace installer
