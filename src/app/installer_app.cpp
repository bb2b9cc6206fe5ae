#include "app/installer_app.h"

#include <wx/font.h>
#include <wx/fontenum.h>
#include <wx/image.h>
#include <wx/weakref.h>

#include <exception>
#include <utility>

#include "app/embedded_font.h"
#include "app/interface_font_face.h"
#include "app/startup_configuration.h"
#include "app/startup_failure.h"
#include "app/startup_location.h"
#include "app/startup_steps.h"
#include "app/window_icons.h"
#include "platform/http_backend.h"
#include "preflight/host_platform.h"
#include "ui/install_phase.h"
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
        preflight = std::make_unique<PreflightService>(&model->statusModel, services.preflight);
    } catch (const std::exception& failure) {
        return reportStartupFailure(wxString::FromUTF8(failure.what()), true);
    }
    // The run may propose another location (after a failure that needs a new one); the page
    // shows it from the next change on.
    preflight->onLocationSuggested = [this](const std::wstring& location) {
        model->installLocation = location;
    };
    model->onLocationConfirmed = [this](const std::wstring& location) {
        preflight->startPreflight(location);
    };
    // RETRY: the preflight service offers no retry yet; the retry handler is connected here
    // (onRetry) once it does.
    model->statusModel.onCancel = [this] {
        if (activeStage == 0) {
            preflight->cancel();
        }
    };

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
    model->statusModel.onChanged = [frame] {
        frame->refresh();
        // ERROR REPORT: the error report file is written here after every change.
    };
    const wxWeakRef<LocationFrame> window(frame);
    preflight->onStopped = [this, window] {
        if (closeAfterCancel && window) {
            closeAfterCancel = false;
            // Posted, so that the close runs after the service's notice has returned.
            LocationFrame* target = window.get();
            target->CallAfter([target] { target->Close(); });
        }
    };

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
    const installer::WindowCloseDecision decision = installer::decideWindowClose(
        model->statusModel.current().phase, preflight->requestActive(), event.CanVeto());
    if (decision.refuseAndCancel) {
        // Leaving while the background fetch runs: stop it first and close once the service
        // says it has stopped.
        closeAfterCancel = true;
        event.Veto();
        preflight->cancel();
        return;
    }
    if (decision.exitCode) {
        exitCode = *decision.exitCode;
    }
    event.Skip();
}

int InstallerApp::OnRun() {
    // The loop runs first: exitCode is decided while it runs (function arguments may be
    // evaluated in any order, so it must not be read in the same call).
    const int loopResult = wxApp::OnRun();
    return installer::finalExitCode(loopResult, exitCode);
}

namespace installer {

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
