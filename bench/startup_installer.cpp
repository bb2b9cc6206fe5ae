// The installer's side of the start-up figure: the installer's own start-up (InstallerApp with
// the test-entry build configuration: font preparation, platform probe, install location,
// services, every window image, LocationFrame, the manifest fetch), with nothing changed but a
// watch on the toolkit's event dispatch that reports the first paint event handled by the panel
// that shows the window's surface (see startup_timing.h). Run by bench/run-startup-bench, which
// provides a throwaway Wine prefix and a loopback feed address (STARTUP_BENCH_FEED_URL) that
// accepts the connection and never answers, as a distant server would at that moment.
#include <wx/app.h>
#include <wx/init.h>
#include <wx/log.h>

#include <cstdio>
#include <cstdlib>
#include <utility>

#include "app/build_configuration.h"
#include "app/installer_app.h"
#include "platform/desktop_settings.h"
#include "platform/display.h"
#include "startup_timing.h"
#include "ui/location_frame.h"

namespace {

long long launchStamp = 0;

class StartupProbeApp : public InstallerApp {
  public:
    using InstallerApp::InstallerApp;

    void CallEventHandler(wxEvtHandler* handler, wxEventFunctor& functor,
                          wxEvent& event) const override {
        InstallerApp::CallEventHandler(handler, functor, event);
        if (event.GetEventType() != wxEVT_PAINT) {
            return;
        }
        auto* window = dynamic_cast<wxWindow*>(event.GetEventObject());
        auto* frame = window != nullptr
                          ? dynamic_cast<installer::LocationFrame*>(window->GetParent())
                          : nullptr;
        if (frame != nullptr && frame->panel() == window) {
            startup_bench::reportFirstPaint(launchStamp);
        }
    }
};

}  // namespace

int main(int argc, char** argv) {
    const auto stamp = startup_bench::launchStampNanoseconds();
    if (!stamp) {
        std::fprintf(stderr, "startup_installer: STARTUP_BENCH_T0_NS is not set\n");
        return 64;
    }
    launchStamp = *stamp;
    installer::BuildConfiguration configuration = installer::thisBuildConfiguration();
    if (const char* feed = std::getenv("STARTUP_BENCH_FEED_URL"); feed != nullptr && *feed) {
        configuration.feedUrl = feed;
    }
    // As the installer's own entry point does.
    installer::platform::quietDesktopSettingsWithoutSessionBus();
    installer::platform::keepToolkitOffOpenGl();
    const installer::platform::DisplayProbe display;
    if (!display.available()) {
        std::fprintf(stderr, "startup_installer: no display\n");
        return 2;
    }
    wxLog::SetActiveTarget(new wxLogStderr());
    wxApp::SetInstance(new StartupProbeApp(std::move(configuration)));
    return wxEntry(argc, argv);
}
