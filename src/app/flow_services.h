#pragma once

#include <array>

#include "app/flow_stage.h"
#include "download/download_service.h"
#include "foundation/stage_service.h"
#include "install/install_service.h"
#include "preflight/preflight_service.h"

namespace installer {

// The services the controller connects, each also reachable by its stage so that retry, cancel
// and the close handler address "the service of a stage" without knowing which one it is. The
// services are not owned and must outlive this object. GUI thread only.
class FlowServices {
  public:
    FlowServices(PreflightService& preflight, DownloadService& download, InstallService& install);
    FlowServices(const FlowServices&) = delete;
    FlowServices& operator=(const FlowServices&) = delete;

    PreflightService& preflight;
    DownloadService& download;
    InstallService& install;

    StageService& stage(FlowStage which);
    const StageService& stage(FlowStage which) const;

    // The service a refused close cancels: the first that still runs, the later stage first
    // (the install, else the download, else the preflight). Null when none runs.
    StageService* runningService();

  private:
    // Indexed by FlowStage.
    std::array<StageService*, 3> stages_;
};

}  // namespace installer
