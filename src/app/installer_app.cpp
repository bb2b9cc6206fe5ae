#include "app/installer_app.h"

#include <wx/font.h>
#include <wx/fontenum.h>
#include <wx/image.h>

#include <exception>
#include <utility>

#include "app/embedded_font.h"
#include "app/interface_font_face.h"
#include "app/startup_configuration.h"
#include "app/startup_failure.h"
#include "app/startup_location.h"
#include "app/startup_steps.h"
#include "platform/http_backend.h"
#include "preflight/host_platform.h"

InstallerApp::InstallerApp(installer::BuildConfiguration configuration)
    : configuration(std::move(configuration)) {}

InstallerApp::~InstallerApp() {
    // The services (install, download, preflight, in that order) go before the model they
    // publish into.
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

    ServiceConfigurations services;
    try {
        services = buildServiceConfigurations(configuration, platform);
        // The download, install and preflight services are created here from these records and
        // connected to the model.
    } catch (const std::exception& failure) {
        return reportStartupFailure(wxString::FromUTF8(failure.what()), true);
    }

    // Every check has passed, but this build has no main window to continue in: say so plainly
    // and end with the failure code instead of pretending to install.
    reportStartupFailure(
        wxString::FromUTF8("启动检查已通过（安装位置 ") + wxString(installLocation) +
            wxString::FromUTF8("，Windows ") +
            wxString::FromUTF8(services.preflight.platform.os_version) + wxString::FromUTF8(" ") +
            wxString::FromUTF8(services.preflight.platform.arch) +
            wxString::FromUTF8("，版本清单 ") + wxString::FromUTF8(services.preflight.feed_url) +
            wxString::FromUTF8("），但此版本尚未包含安装窗口，无法继续安装。"),
        false);
    exitCode = 2;
    CallAfter([this] { ExitMainLoop(); });
    return true;
}

int InstallerApp::OnRun() {
    return installer::finalExitCode(wxApp::OnRun(), exitCode);
}

namespace installer {

int finalExitCode(int loopResult, int decidedExitCode) {
    return loopResult != 0 ? loopResult : decidedExitCode;
}

}  // namespace installer
