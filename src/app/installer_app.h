#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include <wx/app.h>
#include <wx/event.h>

#include "app/build_configuration.h"
#include "preflight/preflight_service.h"
#include "ui/install_phase.h"
#include "ui/location_model.h"

// The toolkit application object. OnInit runs the start-up sequence (argument refusal, logging,
// interface font, HTTP backend, platform probe, install location, configuration records, the
// preflight service, the main window) and starts the background fetch of the release manifest;
// OnRun runs the event loop and decides the process exit code. Owns the model and the services
// for the whole run; the toolkit owns the window. GUI thread only.
class InstallerApp : public wxApp {
  public:
    explicit InstallerApp(installer::BuildConfiguration configuration);
    ~InstallerApp() override;

    // False ends the program with the start-up failure code before the event loop runs: after
    // any command-line argument (silently), after a cancelled instance choice (silently), and
    // after every other start-up failure (reported on standard error and in a message box).
    // True once the window is shown and the manifest fetch has started.
    bool OnInit() override;
    // The event loop's result when it is not zero, otherwise exitCode.
    int OnRun() override;

  private:
    // The application's handler of a close request for the main window; runs before the
    // window's own. Refuses the close while the manifest fetch still runs outside a busy phase
    // (cancelling it; the window closes once the service reports that it stopped), otherwise
    // decides the exit code of a close and passes the request on.
    void onWindowClose(wxCloseEvent& event);

    installer::BuildConfiguration configuration;

    // Empty, or the sentence telling that the embedded interface font is not in use.
    std::wstring fontNotice;
    // The last text written to the error report file.
    std::wstring lastReportText;
    // A download cache directory chosen by the user, remembered after the next good preflight.
    std::optional<std::wstring> pendingCacheDirectory;
    // The install location and the status of the run, shared by the services and the window.
    // Released last.
    std::unique_ptr<installer::LocationModel> model;
    // Fetches the manifest and runs the preflight. Released before the model.
    std::unique_ptr<installer::PreflightService> preflight;
    // The interface face chosen at start-up.
    wxString interfaceFace;
    // A window close was refused while a service was still running.
    bool closeAfterCancel = false;
    // Which service a retry or cancel addresses: 0 preflight, 1 download, 2 install.
    std::int32_t activeStage = 0;
    // Process exit code used when the event loop itself ends with 0.
    std::int32_t exitCode = 0;
};

namespace installer {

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
