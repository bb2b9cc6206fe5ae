#pragma once

#include <array>

#include "app/flow_stage.h"
#include "app/stage_service.h"
#include "download/download_service.h"
#include "install/install_service.h"
#include "preflight/preflight_service.h"

namespace installer {

// The services the controller connects, each also seen as a stage so that retry, cancel and the
// close handler address "the service of a stage" without knowing which one it is. The services
// are not owned and must outlive this object. GUI thread only.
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
    // The install service is busy rather than running, and reports the end of a run through
    // onFinished.
    class InstallStage final : public StageService {
      public:
        explicit InstallStage(InstallService& service) : service_(service) {}
        void cancel() override { service_.cancel(); }
        void retry() override { service_.retry(); }
        bool running() const override { return service_.busy(); }
        void whenStopped(std::function<void()> handler) override;

      private:
        InstallService& service_;
    };

    ServiceStage<PreflightService> preflightStage_;
    ServiceStage<DownloadService> downloadStage_;
    InstallStage installStage_;
    // Indexed by FlowStage.
    std::array<StageService*, 3> stages_;
};

}  // namespace installer
