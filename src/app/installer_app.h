#pragma once

#include <cstdint>
#include <filesystem>
#include <future>
#include <memory>
#include <optional>
#include <string>

#include <wx/app.h>
#include <wx/event.h>

#include "app/build_configuration.h"
#include "app/flow_services.h"
#include "app/flow_state.h"
#include "app/help_dialogs.h"
#include "app/interface_font_preparation.h"
#include "download/download_service.h"
#include "foundation/install_phase.h"
#include "foundation/location_model.h"
#include "install/install_service.h"
#include "preflight/host_platform.h"
#include "preflight/preflight_service.h"

namespace installer {

class LocationFrame;

// What the connections of the flow take from outside the model and the services.
struct FlowEnvironment {
    HostPlatform platform;                    // the machine probed at start-up (diagnostics)
    std::wstring fontNotice;                  // empty, or why the embedded font is not in use
    std::filesystem::path dataDirectory;      // where the error report is written
    std::filesystem::path cacheLocationFile;  // where a chosen cache directory is remembered
    HelpDialogActions dialogs;                // help, next-step choice and folder chooser
};

// The connections between the model and the services, made once at start-up:
//   the preflight's onLocationSuggested sets the model's install location;
//   the preflight's onPreflightReady writes a pending cache directory to the cache-location file,
//     makes the download the active stage and starts the download with the result;
//   the download's onStopped cancels the preflight after a Cancelled (releasing its lock);
//   the model's onLocationConfirmed starts the preflight; onHelp shows the help dialog;
//   the status model's onRetry runs handleRetry; onCancel cancels the active stage's service.
// `state`, `environment`, `model` and `services` must outlive the connections. GUI thread.
void connectServices(FlowState& state, const FlowEnvironment& environment, LocationModel& model,
                     FlowServices& services);

// The connections that need the window, made once it exists: every change of the status model
// redraws the window (the handler it installed itself), remembers the last failure and then
// keeps the error report in `environment.dataDirectory` up to date; when the preflight service
// stops after a close was refused (state.closeAfterCancel), a close request for the window is
// posted. GUI thread.
void connectWindow(FlowState& state, const FlowEnvironment& environment, LocationModel& model,
                   FlowServices& services, LocationFrame& frame);

}  // namespace installer

// The toolkit application object. OnInit runs the start-up sequence (argument refusal, logging,
// interface font, HTTP backend, platform probe, install location, configuration records, the
// preflight service, the main window) and starts the background fetch of the release manifest;
// OnRun runs the event loop and decides the process exit code. Owns the model and the services
// for the whole run; the toolkit owns the window. GUI thread only.
class InstallerApp : public wxApp {
  public:
    explicit InstallerApp(installer::BuildConfiguration configuration);
    ~InstallerApp() override;

    // Starts preparing the interface font on a thread of its own (unless an argument was given,
    // which ends the program anyway), then starts the toolkit: the two take about as long.
    bool Initialize(int& argc, wxChar** argv) override;

    // False ends the program with the start-up failure code before the event loop runs: after
    // any command-line argument (silently), after a cancelled instance choice (silently), and
    // after every other start-up failure (reported on standard error and in a message box).
    // True once the window is shown and the manifest fetch has started.
    bool OnInit() override;
    // The event loop's result when it is not zero, otherwise exitCode.
    int OnRun() override;

  private:
    // The application's handler of a close request for the main window; runs before the
    // window's own. Refuses the close while the preflight service still runs outside a busy
    // phase (cancelling it; the window closes once the service reports that it stopped),
    // otherwise decides the exit code of a close and passes the request on.
    void onWindowClose(wxCloseEvent& event);

    installer::BuildConfiguration configuration;

    // Empty, or the sentence telling that the embedded interface font is not in use.
    std::wstring fontNotice;
    // The interface font being prepared while the toolkit starts; OnInit waits for it.
    std::future<installer::PreparedInterfaceFont> preparedFont;
    // The flow controller's state: activeStage, exitCode, closeAfterCancel,
    // pendingCacheDirectory and the last report text.
    installer::FlowState flow;
    // What the connections use besides the model and the services.
    installer::FlowEnvironment environment;
    // The install location and the status of the run, shared by the services and the window.
    // Released last.
    std::unique_ptr<installer::LocationModel> model;
    // Fetches the manifest and runs the preflight. Released before the model.
    std::unique_ptr<installer::PreflightService> preflight;
    // Brings the pinned package into the cache. Released before the preflight.
    std::unique_ptr<installer::DownloadService> download;
    // The services as stages, for retry, cancel and close. Released before the services.
    std::unique_ptr<installer::FlowServices> services;
    // Installs the verified download and starts the product. Released first.
    std::unique_ptr<installer::InstallService> install;
    // The interface face chosen at start-up.
    wxString interfaceFace;
};

namespace installer {

// The exit code the end of the install stage decides from the snapshot it left: Success gives
// 3011 (restart required), 3010 (cleanup deferred) or 0; Cancelled gives 1; anything else 2.
std::int32_t installExitCode(const StatusSnapshot& snapshot);

// The process exit code once the event loop has ended: its own result when that is not zero,
// otherwise the code the application decided.
int finalExitCode(int loopResult, int decidedExitCode);

// What the application does with a close request of the main window.
struct WindowCloseDecision {
    // Refuse the close and cancel the running service; the window closes once it has stopped.
    bool refuseAndCancel = false;
    // The exit code to set when the request passes on; none keeps the code already set.
    std::optional<std::int32_t> exitCode;
};

// The close rules: outside a busy phase a still-running service makes a refusable close wait
// for its cancel; otherwise the request passes on with exit code 2 in Error, the code already
// set in Success, and 1 in every other phase.
WindowCloseDecision decideWindowClose(InstallPhase phase, bool serviceRunning, bool canVeto);

}  // namespace installer
