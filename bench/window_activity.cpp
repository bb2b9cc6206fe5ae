// The window's own activity while a page stands still and while a download runs: processor time
// of the whole process (all threads, read from /proc/self/stat), surface compositions and paints
// of the window per second. The real window with the embedded font and the program's images, in
// one of three scenes:
//   location     the location page, nothing happening
//   error        the result page of a retryable failure, nothing happening
//   downloading  a download of 1.2 GB at about 6 MB/s, published ten times a second as the
//                download service publishes it
// Prints "scene <name> cpu-percent <p> compositions-per-second <c> paints-per-second <n>" after
// a settling second and `seconds` seconds of measurement, then ends.
// Usage: window_activity <scene> [seconds]    (default 10). Run by bench/run-window-activity-bench.
#include <wx/app.h>
#include <wx/image.h>
#include <wx/init.h>
#include <wx/log.h>
#include <wx/timer.h>
#include <wx/uiaction.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <sstream>
#include <string>

#include "app/build_configuration.h"
#include "app/embedded_font.h"
#include "app/interface_font_face.h"
#include "app/interface_font_preparation.h"
#include "app/startup_steps.h"
#include "foundation/location_model.h"
#include "foundation/status_snapshot.h"
#include "platform/desktop_settings.h"
#include "ui/location_frame.h"

namespace {

using installer::InstallPhase;
using installer::StatusSnapshot;

constexpr int kSettleMilliseconds = 1000;
constexpr int kPublishMilliseconds = 100;

// Processor time of the process so far in seconds: user plus system time of every thread.
double processorSeconds() {
    std::ifstream stat("/proc/self/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    // The fields after the command name, which is in parentheses and may hold spaces.
    std::istringstream fields(text.substr(text.rfind(')') + 2));
    std::string field;
    unsigned long long user = 0;
    unsigned long long system = 0;
    for (int index = 3; fields >> field; ++index) {
        if (index == 14) {
            user = std::stoull(field);
        } else if (index == 15) {
            system = std::stoull(field);
            break;
        }
    }
    return static_cast<double>(user + system) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

std::optional<int> exitStatus;

class WindowActivityApp : public wxApp {
  public:
    bool OnInit() override {
        if (argc < 2 || argc > 3) {
            exitStatus = 64;
            return false;
        }
        scene_ = argv[1].ToStdString();
        if (scene_ != "location" && scene_ != "error" && scene_ != "downloading") {
            std::fprintf(stderr, "window_activity: unknown scene \"%s\"\n", scene_.c_str());
            exitStatus = 64;
            return false;
        }
        seconds_ = argc == 3 ? std::atoi(argv[2].ToStdString().c_str()) : 10;
        if (seconds_ <= 0) {
            exitStatus = 64;
            return false;
        }

        installer::BuildConfiguration build;
        build.applicationName = "VantrellInstaller";
        build.vendorName = "Vantrell";
        installer::prepareApplicationObject(*this, build);
        wxImage::AddHandler(new wxPNGHandler());
        installer::PreparedInterfaceFont font =
            installer::prepareInterfaceFont(installer::programFontSource());
        if (font.path.empty() || !installer::activateInterfaceFont(font).empty()) {
            std::fprintf(stderr, "window_activity: the embedded font is not usable\n");
            exitStatus = 2;
            return false;
        }
        const std::optional<wxString> face = installer::chooseInterfaceFace();
        if (!face) {
            exitStatus = 2;
            return false;
        }

        model_ = std::make_unique<installer::LocationModel>(L"C:\\Program Files\\Vantrell企业版");
        model_->onHelp = [] {};
        frame_ = new installer::LocationFrame(model_.get(), *face);
        if (!frame_->assetsOk()) {
            frame_->Destroy();
            exitStatus = 2;
            return false;
        }
        // No pointer over the window: a tooltip would draw on its own.
        wxUIActionSimulator().MouseMove(0, 0);
        frame_->Show();
        if (scene_ == "error") {
            StatusSnapshot failed;
            failed.phase = InstallPhase::Error;
            failed.code = "download-hash";
            failed.retryable = true;
            failed.message = L"下载文件 SHA-256 校验失败，请重试。";
            model_->statusModel.publish(failed);
        } else if (scene_ == "downloading") {
            StatusSnapshot preparing;
            preparing.phase = InstallPhase::Preparing;
            model_->statusModel.publish(preparing);
            publishTimer_.Bind(wxEVT_TIMER, [this](wxTimerEvent&) { publishDownload(); });
            publishTimer_.Start(kPublishMilliseconds);
        }

        settle_.Bind(wxEVT_TIMER, [this](wxTimerEvent&) { beginMeasuring(); });
        settle_.StartOnce(kSettleMilliseconds);
        return true;
    }

    // Counts the paints of the window's panel, which shows the composed surface.
    void CallEventHandler(wxEvtHandler* handler, wxEventFunctor& functor,
                          wxEvent& event) const override {
        wxApp::CallEventHandler(handler, functor, event);
        if (event.GetEventType() == wxEVT_PAINT && frame_ != nullptr &&
            event.GetEventObject() == frame_->panel()) {
            ++paints_;
        }
    }

    int OnExit() override {
        model_.reset();
        return wxApp::OnExit();
    }

  private:
    void publishDownload() {
        constexpr long long kTotal = 1'288'490'189;
        constexpr double kRate = 6.4 * 1048576;
        downloaded_ = std::min(kTotal, downloaded_ + static_cast<long long>(kRate / 10));
        StatusSnapshot snapshot;
        snapshot.phase = InstallPhase::Downloading;
        snapshot.totalBytes = kTotal;
        snapshot.downloadedBytes = downloaded_;
        // The speed of a real transfer wanders a little from one sample to the next.
        snapshot.bytesPerSecond = kRate * (1.0 + 0.01 * static_cast<double>(downloaded_ % 7));
        model_->statusModel.publish(snapshot);
    }

    void beginMeasuring() {
        startCpu_ = processorSeconds();
        startCompositions_ = compositions();
        startPaints_ = paints_;
        start_ = std::chrono::steady_clock::now();
        finish_.Bind(wxEVT_TIMER, [this](wxTimerEvent&) { report(); });
        finish_.StartOnce(seconds_ * 1000);
    }

    int compositions() const {
        const auto& counts = frame_->compositionCounts();
        return counts.full + counts.partial;
    }

    void report() {
        const double elapsed =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
        const double cpu = processorSeconds() - startCpu_;
        std::printf(
            "scene %s cpu-percent %.2f compositions-per-second %.1f paints-per-second %.1f\n",
            scene_.c_str(), 100.0 * cpu / elapsed, (compositions() - startCompositions_) / elapsed,
            (paints_ - startPaints_) / elapsed);
        std::fflush(stdout);
        publishTimer_.Stop();
        model_->statusModel.onChanged = nullptr;
        frame_->Destroy();
        frame_ = nullptr;
        exitStatus = 0;
    }

    std::string scene_;
    int seconds_ = 10;
    std::unique_ptr<installer::LocationModel> model_;
    installer::LocationFrame* frame_ = nullptr;
    wxTimer settle_;
    wxTimer finish_;
    wxTimer publishTimer_;
    long long downloaded_ = 540'965'642;
    mutable long long paints_ = 0;
    long long startPaints_ = 0;
    int startCompositions_ = 0;
    double startCpu_ = 0;
    std::chrono::steady_clock::time_point start_;
};

}  // namespace

int main(int argc, char** argv) {
    // As the installer's own entry point does.
    installer::platform::quietDesktopSettingsWithoutSessionBus();
    installer::platform::keepToolkitOffOpenGl();
    wxLog::SetActiveTarget(new wxLogStderr());
    wxApp::SetInstance(new WindowActivityApp);
    const int status = wxEntry(argc, argv);
    return exitStatus.value_or(status);
}
