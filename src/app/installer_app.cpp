#include "app/installer_app.h"

#include <wx/font.h>
#include <wx/fontenum.h>
#include <wx/image.h>
#include <wx/weakref.h>

#include <exception>
#include <utility>

#include "app/cache_directory.h"
#include "app/embedded_font.h"
#include "app/error_report.h"
#include "app/interface_font_face.h"
#include "app/retry_handler.h"
#include "app/startup_configuration.h"
#include "app/startup_failure.h"
#include "app/startup_location.h"
#include "app/startup_registry_keys.h"
#include "app/startup_steps.h"
#include "app/window_icons.h"
#include "foundation/install_phase.h"
#include "platform/http_backend.h"
#include "preflight/host_platform.h"
#include "ui/location_frame.h"

InstallerApp::InstallerApp(installer::BuildConfiguration configuration)
    : configuration(std::move(configuration)) {}

InstallerApp::~InstallerApp() {
    // The services (install, download, preflight, in that order) go before the model they
    // publish into.
    preflight.reset();
    model.reset();
}

bool InstallerApp::OnInit() {
    using namespace installer;

    prepareApplicationObject(*this, configuration);
    if (argc > 1) {
        return false;
    }
    keepOnlyStartupRegistryKeys(configuration.productId);
    wxImage::AddHandler(new wxPNGHandler());

    const std::wstring fontPath = prepareEmbeddedFont(fontNotice);
    if (!fontPath.empty()) {
        if (wxFont::AddPrivateFont(wxString(fontPath))) {
            fontNotice.clear();
        } else {
            fontNotice = kFontNoticeRegistrationFailed;
        }
    }
    wxFontEnumerator::InvalidateCache();

    const std::optional<wxString> face = chooseInterfaceFace();
    if (!face) {
        return reportStartupFailure(wxString::FromUTF8(kMissingFontMessage), true);
    }
    interfaceFace = *face;

    if (!platform::httpBackendAvailable()) {
        return reportStartupFailure(wxString::FromUTF8(kMissingHttpBackendMessage), true);
    }

    std::wstring installLocation;
    HostPlatform platform;
    try {
        // The machine is probed before the location is decided: without a readable Windows (on a
        // Linux host, a Wine prefix without registry) there is no program-files folder either,
        // and the machine's own failure is the one worth reporting.
        platform = probeHostPlatform();
        const std::optional<std::wstring> chosen =
            decideInstallLocation(makeProductIdentity(configuration), askWhichInstanceToUpdate);
        if (!chosen) {
            return false;
        }
        installLocation = *chosen;
        model = std::make_unique<LocationModel>(installLocation);
    } catch (const std::exception& failure) {
        return reportStartupFailure(wxString::FromUTF8(failure.what()), true);
    }

    try {
        const ServiceConfigurations services = buildServiceConfigurations(configuration, platform);
        // DOWNLOAD: the download service is created here; connection 1 (its onCompleted starts
        // the install stage).
        // INSTALL: the install service is created here; connections 2 (retryLaunch) and 3
        // (onFinished decides the exit code).
        preflight = std::make_unique<PreflightService>(&model->statusModel, services.preflight);
    } catch (const std::exception& failure) {
        return reportStartupFailure(wxString::FromUTF8(failure.what()), true);
    }
    environment.platform = platform;
    environment.fontNotice = fontNotice;
    environment.dataDirectory = installerDataDirectory();
    environment.cacheLocationFile = cacheLocationFilePath();
    environment.dialogs = defaultHelpDialogActions();
    connectServices(flow, environment, *model, *preflight);

    auto* frame = new LocationFrame(model.get(), interfaceFace);
    if (!frame->assetsOk()) {
        frame->Destroy();
        return reportStartupFailure(wxString::FromUTF8(kDamagedResourcesMessage), true);
    }
    const wxIconBundle icons = loadIconBundle("IDI_ICON1");
    if (!icons.IsOk()) {
        frame->Destroy();
        return reportStartupFailure(wxString::FromUTF8(kDamagedResourcesMessage), true);
    }
    frame->SetIcons(icons);
    frame->Show();

    // INSTALL: connection 11 (the install service's onLaunchConfirmed hides this window and
    // posts its close) is made here.
    // Bound after the window's own close handler, so this one runs first.
    frame->Bind(wxEVT_CLOSE_WINDOW, &InstallerApp::onWindowClose, this);
    connectWindow(flow, environment, *model, *preflight, *frame);

    try {
        preflight->fetchManifest();
    } catch (const std::exception& failure) {
        // The fetch reports its own failures through the status model; anything it still
        // throws means the program cannot go on, so start-up ends as any other failure does.
        frame->Destroy();
        return reportStartupFailure(wxString::FromUTF8(failure.what()), true);
    }
    return true;
}

void InstallerApp::onWindowClose(wxCloseEvent& event) {
    // DOWNLOAD, INSTALL: a running download or install service counts as running too, and is
    // the one cancelled (install first, then download).
    const installer::WindowCloseDecision decision = installer::decideWindowClose(
        model->statusModel.current().phase, preflight->running(), event.CanVeto());
    if (decision.refuseAndCancel) {
        // Leaving while the preflight still works: stop it first and close once the service
        // says it has stopped.
        flow.closeAfterCancel = true;
        event.Veto();
        preflight->cancel();
        return;
    }
    if (decision.exitCode) {
        flow.exitCode = *decision.exitCode;
    }
    event.Skip();
}

int InstallerApp::OnRun() {
    // The loop runs first: exitCode is decided while it runs (function arguments may be
    // evaluated in any order, so it must not be read in the same call).
    const int loopResult = wxApp::OnRun();
    return installer::finalExitCode(loopResult, flow.exitCode);
}

namespace installer {

void connectServices(FlowState& state, const FlowEnvironment& environment, LocationModel& model,
                     PreflightService& preflight) {
    // 4: the retry of "installed-unknown" proposes a location nearby; the page shows it from the
    // next change on.
    preflight.onLocationSuggested = [&model](const std::wstring& location) {
        model.installLocation = location;
    };
    // 5: a cache directory the user chose is worth remembering only once a preflight has
    // accepted it.
    preflight.onPreflightReady = [&state, &environment](std::shared_ptr<const PreflightResult>) {
        if (state.pendingCacheDirectory) {
            const std::filesystem::path directory = *state.pendingCacheDirectory;
            state.pendingCacheDirectory.reset();
            rememberCacheDirectory(directory, environment.cacheLocationFile);
        }
        state.activeStage = 1;
        // DOWNLOAD: the download service starts here with the result.
    };
    // 6
    model.onLocationConfirmed = [&preflight](const std::wstring& location) {
        preflight.startPreflight(location);
    };
    // 7
    model.onHelp = [&model, &environment] {
        showHelp(model.statusModel.current(), environment.fontNotice, environment.platform,
                 environment.dialogs);
    };
    // 8
    model.statusModel.onRetry = [&state, &model, &preflight, &environment] {
        handleRetry(state, model.statusModel, preflight, environment.dialogs);
    };
    // 9: INSTALL: activeStage 2 cancels the install service. DOWNLOAD: activeStage 1 cancels
    // the download service, whose stop then cancels the preflight (connection 10); until it
    // exists the preflight is cancelled directly, so that its lock is released and Cancelled
    // published.
    model.statusModel.onCancel = [&preflight] { preflight.cancel(); };
    // 10: DOWNLOAD: the download service's onStopped cancels the preflight after a Cancelled.
}

void connectWindow(FlowState& state, const FlowEnvironment& environment, LocationModel& model,
                   PreflightService& preflight, LocationFrame& frame) {
    // 13: the window's own change handler first, then the error report.
    std::function<void()> redraw = model.statusModel.onChanged;
    model.statusModel.onChanged = [redraw, &state, &environment, &model] {
        if (redraw) {
            redraw();
        }
        const StatusSnapshot& current = model.statusModel.current();
        if (current.phase == InstallPhase::Error || current.phase == InstallPhase::Cancelled) {
            state.lastFailure = current;
        }
        writeErrorReport(current, state.lastReportText, environment.fontNotice,
                         environment.platform, environment.dataDirectory);
    };
    // 14
    const wxWeakRef<LocationFrame> window(&frame);
    preflight.onStopped = [&state, window] {
        if (state.closeAfterCancel && window) {
            state.closeAfterCancel = false;
            // Posted, so that the close runs after the service's notice has returned.
            LocationFrame* target = window.get();
            target->CallAfter([target] { target->Close(); });
        }
    };
}

int finalExitCode(int loopResult, int decidedExitCode) {
    return loopResult != 0 ? loopResult : decidedExitCode;
}

WindowCloseDecision decideWindowClose(InstallPhase phase, bool serviceRunning, bool canVeto) {
    WindowCloseDecision decision;
    if (!isBusyPhase(phase) && serviceRunning && canVeto) {
        decision.refuseAndCancel = true;
        return decision;
    }
    if (phase == InstallPhase::Error) {
        decision.exitCode = 2;
    } else if (phase != InstallPhase::Success) {
        decision.exitCode = 1;
    }
    return decision;
}

}  // namespace installer
