#include "app/installer_app.h"

#include <wx/image.h>
#include <wx/weakref.h>

#include <exception>
#include <system_error>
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
#include "install/windows_backend.h"
#include "platform/http_backend.h"
#include "preflight/host_platform.h"
#include "ui/location_frame.h"

InstallerApp::InstallerApp(installer::BuildConfiguration configuration)
    : configuration(std::move(configuration)) {}

InstallerApp::~InstallerApp() {
    // The services (install, download, preflight, in that order) go before the model they
    // publish into.
    services.reset();
    install.reset();
    download.reset();
    preflight.reset();
    model.reset();
}

bool InstallerApp::Initialize(int& argc, wxChar** argv) {
    if (argc <= 1) {
        // The font cache directory follows the application name.
        installer::prepareApplicationObject(*this, configuration);
        try {
            preparedFont = std::async(std::launch::async, installer::prepareInterfaceFont,
                                      installer::programFontSource());
        } catch (const std::system_error&) {
            // No thread to be had: OnInit prepares the font itself.
        }
    }
    return wxApp::Initialize(argc, argv);
}

bool InstallerApp::OnInit() {
    using namespace installer;

    prepareApplicationObject(*this, configuration);
    if (argc > 1) {
        return false;
    }
    keepOnlyStartupRegistryKeys(configuration.productId);
    wxImage::AddHandler(new wxPNGHandler());

    PreparedInterfaceFont font =
        preparedFont.valid() ? preparedFont.get() : prepareInterfaceFont(programFontSource());
    fontNotice = activateInterfaceFont(font);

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
        const ServiceConfigurations configurations =
            buildServiceConfigurations(configuration, platform);
        preflight =
            std::make_unique<PreflightService>(&model->statusModel, configurations.preflight);
        download = std::make_unique<DownloadService>(&model->statusModel, configurations.download);
        install = std::make_unique<InstallService>(
            &model->statusModel, makeWindowsBackend(makeProductIdentity(configuration),
                                                    makeWindowsBackendSettings(configuration)));
        services = std::make_unique<FlowServices>(*preflight, *download, *install);
    } catch (const std::exception& failure) {
        return reportStartupFailure(wxString::FromUTF8(failure.what()), true);
    }
    environment.platform = platform;
    environment.fontNotice = fontNotice;
    environment.dataDirectory = installerDataDirectory();
    environment.cacheLocationFile = cacheLocationFilePath();
    environment.dialogs = defaultHelpDialogActions();
    connectServices(flow, environment, *model, *services);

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

    // Bound after the window's own close handler, so this one runs first.
    frame->Bind(wxEVT_CLOSE_WINDOW, &InstallerApp::onWindowClose, this);
    connectWindow(flow, environment, *model, *services, *frame);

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
    installer::StageService* running = services->runningService();
    const installer::WindowCloseDecision decision = installer::decideWindowClose(
        model->statusModel.current().phase, running != nullptr, event.CanVeto());
    if (decision.refuseAndCancel) {
        // Leaving while a service still works: stop it first and close once the preflight says
        // it has stopped (a stopped download cancels the preflight in turn).
        flow.closeAfterCancel = true;
        event.Veto();
        running->cancel();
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
                     FlowServices& services) {
    PreflightService& preflight = services.preflight;
    DownloadService& download = services.download;

    // The retry of "installed-unknown" proposes a location nearby; the page shows it from the
    // next change on.
    preflight.onLocationSuggested = [&model](const std::wstring& location) {
        model.installLocation = location;
    };
    // A cache directory the user chose is worth remembering only once a preflight has accepted
    // it; then the package download begins.
    preflight.onPreflightReady = [&state, &environment,
                                  &download](std::shared_ptr<const PreflightResult> result) {
        if (state.pendingCacheDirectory) {
            const std::filesystem::path directory = *state.pendingCacheDirectory;
            state.pendingCacheDirectory.reset();
            rememberCacheDirectory(directory, environment.cacheLocationFile);
        }
        state.activeStage = FlowStage::Download;
        download.start(std::move(result));
    };
    model.onLocationConfirmed = [&preflight](const std::wstring& location) {
        preflight.start(location);
    };
    model.onHelp = [&model, &environment] {
        showHelp(model.statusModel.current(), environment.fontNotice, environment.platform,
                 environment.dialogs);
    };
    model.statusModel.onRetry = [&state, &model, &services, &environment] {
        handleRetry(state, model.statusModel, services, environment.dialogs);
    };
    model.statusModel.onCancel = [&state, &services] {
        services.stage(state.activeStage).cancel();
    };
    // A verified download is handed to the install stage.
    download.onCompleted = [&state, &services](std::shared_ptr<const DownloadResult> result) {
        state.activeStage = FlowStage::Install;
        services.install.start(std::move(result));
    };
    // Starting the installed program again after its launch failed.
    model.statusModel.onRetryLaunch = [&services] { services.install.retryLaunch(); };
    // The end of the install stage decides the exit code: 3011 when the package asked for a
    // restart, 3010 when it deferred a cleanup, 0 after any other success, 1 when cancelled and
    // 2 after a failure.
    services.install.whenStopped(
        [&state, &model] { state.exitCode = installExitCode(model.statusModel.current()); });
    // A cancelled download gives the install directory back: the preflight still holds its lock
    // and reports its own stop, which a postponed close waits for.
    download.whenStopped([&model, &preflight] {
        if (model.statusModel.current().phase == InstallPhase::Cancelled) {
            preflight.cancel();
        }
    });
}

void connectWindow(FlowState& state, const FlowEnvironment& environment, LocationModel& model,
                   FlowServices& services, LocationFrame& frame) {
    // The window's own change handler first, then the error report.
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
    // Once the product's window shows, this window hides and then closes (posted, so that the
    // close runs after the service's notice has returned).
    const wxWeakRef<LocationFrame> launchedWindow(&frame);
    services.install.onLaunchConfirmed = [launchedWindow] {
        if (launchedWindow) {
            LocationFrame* target = launchedWindow.get();
            target->Hide();
            target->CallAfter([target] { target->Close(); });
        }
    };
    // A close refused for a running service happens once the preflight has stopped.
    const wxWeakRef<LocationFrame> window(&frame);
    services.preflight.whenStopped([&state, window] {
        if (state.closeAfterCancel && window) {
            state.closeAfterCancel = false;
            // Posted, so that the close runs after the service's notice has returned.
            LocationFrame* target = window.get();
            target->CallAfter([target] { target->Close(); });
        }
    });
}

std::int32_t installExitCode(const StatusSnapshot& snapshot) {
    switch (snapshot.phase) {
        case InstallPhase::Success:
            return snapshot.rebootRequired ? 3011 : snapshot.cleanupDeferred ? 3010 : 0;
        case InstallPhase::Cancelled:
            return 1;
        default:
            return 2;
    }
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
