/*
 * Keeps the three services both as named references and as base pointers in an array ordered like
 * FlowStage, so a stage finds its service by index.
 */
#include "app/flow_services.h"

#include <cstddef>

namespace installer {

namespace {

// The enumerators' order must match the constructor's list for stages_: Install is 2 and has to
// find the install service third.
std::size_t indexOf(FlowStage which) {
    return static_cast<std::size_t>(which);
}

}  // namespace

FlowServices::FlowServices(PreflightService& preflight, DownloadService& download,
                           InstallService& install)
    : preflight(preflight),
      download(download),
      install(install),
      stages_{&preflight, &download, &install} {}

StageService& FlowServices::stage(FlowStage which) {
    return *stages_[indexOf(which)];
}

const StageService& FlowServices::stage(FlowStage which) const {
    return *stages_[indexOf(which)];
}

StageService* FlowServices::runningService() {
    // Testing before the decrement visits 2, 1 and 0 and then stops, without the unsigned index
    // wrapping inside the loop.
    for (std::size_t index = stages_.size(); index-- > 0;) {
        if (stages_[index]->running()) {
            return stages_[index];
        }
    }
    return nullptr;
}

}  // namespace installer
