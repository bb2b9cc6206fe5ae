/*
 * Runs the start-up steps that need no window on a console application object and stops at the
 * first that fails, so a more specific problem is reported ahead of the missing display. Steps
 * that throw are caught in one place, and the exception's text becomes the message.
 */
#include "app/display_free_startup.h"

#include <wx/app.h>
#include <wx/init.h>

#include <exception>
#include <stdexcept>

#include "app/startup_configuration.h"
#include "app/startup_failure.h"
#include "app/startup_registry_keys.h"
#include "app/startup_steps.h"
#include "platform/http_backend.h"
#include "preflight/host_platform.h"

namespace installer {

namespace {

int reportFailure(const char* messageUtf8) {
    reportStartupFailure(wxString::FromUTF8(messageUtf8), false);
    return kStartupFailureExitCode;
}

}  // namespace

int runDisplayFreeStartup(int argc, char** argv, const BuildConfiguration& build) {
    // No application object is set, so the toolkit starts a console one: nothing graphical is
    // initialised.
    wxInitializer toolkit(argc, argv);
    // Fetched only after the initialiser has run, because that is what creates the object.
    wxAppConsole* app = wxAppConsole::GetInstance();
    if (!toolkit.IsOk() || app == nullptr) {
        return reportFailure(kNoDisplayMessage);
    }
    // Comes before the later steps because it sets the application name, which decides where the
    // per-user data directory lies.
    prepareApplicationObject(*app, build);
    keepOnlyStartupRegistryKeys(build.productId);

    if (!platform::httpBackendAvailable()) {
        return reportFailure(kMissingHttpBackendMessage);
    }
    try {
        // Several installed instances would need the choice dialog, which cannot open here.
        const auto cannotAsk = [](const std::vector<std::wstring>&) -> int {
            throw std::runtime_error(kNoDisplayMessage);
        };
        const HostPlatform platform = probeHostPlatform();
        if (!decideInstallLocation(makeProductIdentity(build), cannotAsk)) {
            return kStartupFailureExitCode;
        }
        // The result is dropped: the call is made only so that a configuration problem is thrown
        // and reported here.
        buildServiceConfigurations(build, platform);
    } catch (const std::exception& failure) {
        return reportFailure(failure.what());
    }
    return reportFailure(kNoDisplayMessage);
}

}  // namespace installer
