#include "app/flow_services.h"

#include <cstddef>
#include <utility>

namespace installer {

namespace {

std::size_t indexOf(FlowStage which) {
    return static_cast<std::size_t>(which);
}

}  // namespace

FlowServices::FlowServices(PreflightService& preflight, DownloadService& download,
                           InstallService& install)
    : preflight(preflight),
      download(download),
      install(install),
      preflightStage_(preflight),
      downloadStage_(download),
      installStage_(install),
      stages_{&preflightStage_, &downloadStage_, &installStage_} {}

void FlowServices::InstallStage::whenStopped(std::function<void()> handler) {
    std::function<void()> earlier = std::move(service_.onFinished);
    service_.onFinished = [earlier = std::move(earlier), handler = std::move(handler)] {
        if (earlier) {
            earlier();
        }
        handler();
    };
}

StageService& FlowServices::stage(FlowStage which) {
    return *stages_[indexOf(which)];
}

const StageService& FlowServices::stage(FlowStage which) const {
    return *stages_[indexOf(which)];
}

StageService* FlowServices::runningService() {
    for (std::size_t index = stages_.size(); index-- > 0;) {
        if (stages_[index]->running()) {
            return stages_[index];
        }
    }
    return nullptr;
}

}  // namespace installer
