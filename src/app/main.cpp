// Entry point of both installer executables; build_configuration.cpp decides which one it is.
#include <wx/app.h>
#include <wx/init.h>
#include <wx/log.h>

#include <utility>

#include "app/build_configuration.h"
#include "app/display_free_startup.h"
#include "app/installer_app.h"
#include "app/startup_failure.h"
#include "platform/desktop_settings.h"
#include "platform/display.h"

int main(int argc, char** argv) {
    // Arguments are refused before the toolkit sees them: GTK would otherwise consume its own
    // options (--display=...) and complain on standard error when no display opens.
    if (argc > 1) {
        return installer::kStartupFailureExitCode;
    }
    // Before anything starts a thread or the toolkit: it may change the environment.
    installer::platform::quietDesktopSettingsWithoutSessionBus();
    installer::platform::keepToolkitOffOpenGl();
    installer::BuildConfiguration configuration = installer::thisBuildConfiguration();
    // Without a display the toolkit cannot start at all; the checks that need no window still
    // run, so that their failures are reported rather than the toolkit's own complaint. The
    // probe's connection stays open until the toolkit has ended.
    const installer::platform::DisplayProbe display;
    if (!display.available()) {
        return installer::runDisplayFreeStartup(argc, argv, configuration);
    }
    // Messages the toolkit logs while it starts (before OnInit installs its own target) go to
    // standard error too; a GUI log target would show them in a box only at exit.
    wxLog::SetActiveTarget(new wxLogStderr());
    wxApp::SetInstance(new InstallerApp(std::move(configuration)));
    return wxEntry(argc, argv);
}
