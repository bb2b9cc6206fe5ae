// Shows the installer's window in one chosen state, drawn with the embedded interface font and
// the program's own images, for screenshots taken from outside.
// Usage: window_scenes <scene>     (window_scenes --list prints the scene names)
// Once the window has settled (the progress bar has eased to its value) it prints one line
// "ready <x> <y> <width> <height>" with the window's rectangle on the screen, then keeps the
// window up until it is killed or 60 seconds have passed.
// Exit status: 0 ended after the time limit, 2 the embedded font or an image is not usable,
// 64 unknown scene or bad usage.
#include <wx/app.h>
#include <wx/dialog.h>
#include <wx/font.h>
#include <wx/fontenum.h>
#include <wx/image.h>
#include <wx/init.h>
#include <wx/log.h>
#include <wx/timer.h>
#include <wx/uiaction.h>

#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "app/build_configuration.h"
#include "app/embedded_font.h"
#include "app/help_dialogs.h"
#include "app/interface_font_face.h"
#include "app/interface_font_preparation.h"
#include "app/startup_steps.h"
#include "foundation/location_model.h"
#include "foundation/status_snapshot.h"
#include "ui/location_frame.h"
#include "ui/result_controls.h"

namespace {

using installer::InstallPhase;
using installer::LocationModel;
using installer::StatusSnapshot;

constexpr int kSettleMilliseconds = 1500;
constexpr int kLifetimeMilliseconds = 60000;

// The exit status decided before the event loop, when the scene cannot be shown.
std::optional<int> earlyExitStatus;

StatusSnapshot snapshot(InstallPhase phase) {
    StatusSnapshot result;
    result.phase = phase;
    return result;
}

StatusSnapshot downloading() {
    StatusSnapshot result = snapshot(InstallPhase::Downloading);
    result.totalBytes = 1'288'490'189;
    result.downloadedBytes = 540'965'642;
    result.bytesPerSecond = 6.4 * 1048576;
    return result;
}

// Each scene publishes what the services would have published to reach that state.
const std::map<std::string, std::function<void(LocationModel&)>>& scenes() {
    static const std::map<std::string, std::function<void(LocationModel&)>> all = {
        {"location", [](LocationModel&) {}},
        {"downloading",
         [](LocationModel& model) {
             model.statusModel.publish(snapshot(InstallPhase::Preparing));
             model.statusModel.publish(downloading());
             model.statusModel.selectSlide(1);
         }},
        {"retry-waiting",
         [](LocationModel& model) {
             model.statusModel.publish(downloading());
             StatusSnapshot waiting = snapshot(InstallPhase::RetryWaiting);
             waiting.message = L"连接中断，正在重试（2/3）...";
             model.statusModel.publish(waiting);
             model.statusModel.selectSlide(3);
         }},
        {"error",
         [](LocationModel& model) {
             model.statusModel.publish(downloading());
             StatusSnapshot failed = snapshot(InstallPhase::Error);
             failed.code = "download-hash";
             failed.retryable = true;
             failed.message = L"下载文件 SHA-256 校验失败，请重试。";
             model.statusModel.publish(failed);
         }},
        {"success-reboot",
         [](LocationModel& model) {
             model.statusModel.publish(snapshot(InstallPhase::Installing));
             StatusSnapshot done = snapshot(InstallPhase::Success);
             done.rebootRequired = true;
             model.statusModel.publish(done);
         }},
        {"exit-prompt-downloading",
         [](LocationModel& model) {
             model.statusModel.publish(downloading());
             model.statusModel.requestExit();
         }},
        {"exit-prompt-installing",
         [](LocationModel& model) {
             model.statusModel.publish(snapshot(InstallPhase::Installing));
             model.statusModel.selectSlide(2);
             model.statusModel.requestExit();
         }},
    };
    return all;
}

StatusSnapshot spaceFailure() {
    StatusSnapshot failed = snapshot(InstallPhase::Error);
    failed.code = "space-insufficient";
    failed.retryable = true;
    failed.message = L"D:\\ 可用空间不足：需要 2.4 GB，可用 1.1 GB。";
    return failed;
}

// Scenes of a choice dialog over the window: the real dialog, opened as the window's actions
// open it; its choice goes nowhere.
const std::map<std::string, std::function<void(LocationModel&)>>& dialogScenes() {
    static const std::map<std::string, std::function<void(LocationModel&)>> all = {
        {"help-dialog",
         [](LocationModel& model) {
             installer::HelpDialogActions actions = installer::defaultHelpDialogActions();
             actions.copyText = [](const std::wstring&) { return true; };
             actions.openUrl = [](const std::string&) {};
             installer::showHelp(model.statusModel.current(), L"",
                                 installer::HostPlatform{"windows", "x64", "10.0.22631"}, actions);
         }},
        {"space-choice-dialog",
         [](LocationModel& model) { installer::askSpaceChoice(model.statusModel.current()); }},
    };
    return all;
}

// The shown modal dialog, if any.
wxDialog* shownDialog() {
    for (wxWindow* window : wxTopLevelWindows) {
        auto* dialog = dynamic_cast<wxDialog*>(window);
        if (dialog != nullptr && dialog->IsModal() && dialog->IsShown()) {
            return dialog;
        }
    }
    return nullptr;
}

class WindowScenesApp : public wxApp {
  public:
    bool OnInit() override {
        if (argc != 2) {
            earlyExitStatus = 64;
            return false;
        }
        const std::string scene = argv[1].ToStdString();
        if (scene == "--list") {
            for (const auto& [name, apply] : scenes()) {
                std::printf("%s\n", name.c_str());
            }
            for (const auto& [name, open] : dialogScenes()) {
                std::printf("%s\n", name.c_str());
            }
            earlyExitStatus = 0;
            return false;
        }
        const auto found = scenes().find(scene);
        const auto dialog = dialogScenes().find(scene);
        if (found == scenes().end() && dialog == dialogScenes().end()) {
            std::fprintf(stderr, "window_scenes: unknown scene \"%s\"\n", scene.c_str());
            earlyExitStatus = 64;
            return false;
        }

        // The start-up steps the installer takes before its window: application names (which
        // place the font cache), the PNG handler, the embedded font and the face chosen from it.
        installer::BuildConfiguration build;
        build.applicationName = "VantrellInstaller";
        build.vendorName = "Vantrell";
        installer::prepareApplicationObject(*this, build);
        wxImage::AddHandler(new wxPNGHandler());
        installer::PreparedInterfaceFont font =
            installer::prepareInterfaceFont(installer::programFontSource());
        if (font.path.empty() || !installer::activateInterfaceFont(font).empty()) {
            std::fprintf(stderr, "window_scenes: the embedded font is not usable\n");
            earlyExitStatus = 2;
            return false;
        }
        const std::optional<wxString> face = installer::chooseInterfaceFace();
        if (!face) {
            earlyExitStatus = 2;
            return false;
        }

        model_ = std::make_unique<LocationModel>(L"C:\\Program Files\\Vantrell企业版");
        model_->onHelp = [] {};
        model_->onLocationConfirmed = [](const std::wstring&) {};
        frame_ = new installer::LocationFrame(model_.get(), *face);
        if (!frame_->assetsOk()) {
            std::fprintf(stderr, "window_scenes: the window's images are not usable\n");
            frame_->Destroy();
            earlyExitStatus = 2;
            return false;
        }
        // A pointer resting over the window would raise a tooltip over part of the scene.
        wxUIActionSimulator().MouseMove(0, 0);
        frame_->Show();
        if (dialog != dialogScenes().end()) {
            // The failure the dialog is about, then the dialog over the window.
            model_->statusModel.publish(snapshot(InstallPhase::Preparing));
            model_->statusModel.publish(spaceFailure());
            CallAfter([this, open = dialog->second] { open(*model_); });
        } else {
            found->second(*model_);
        }

        settle_.Bind(wxEVT_TIMER, [this](wxTimerEvent&) {
            wxDialog* shown = shownDialog();
            const wxRect rect = shown != nullptr ? shown->GetScreenRect() : frame_->GetScreenRect();
            std::printf("ready %d %d %d %d\n", rect.x, rect.y, rect.width, rect.height);
            std::fflush(stdout);
        });
        settle_.StartOnce(kSettleMilliseconds);
        lifetime_.Bind(wxEVT_TIMER, [this](wxTimerEvent&) {
            // Nothing may refuse this close: the scene's model is not connected to services.
            model_->statusModel.onChanged = nullptr;
            if (wxDialog* shown = shownDialog()) {
                shown->EndModal(wxID_CANCEL);
            }
            frame_->Destroy();
        });
        lifetime_.StartOnce(kLifetimeMilliseconds);
        return true;
    }

    int OnExit() override {
        model_.reset();
        return wxApp::OnExit();
    }

  private:
    std::unique_ptr<LocationModel> model_;
    installer::LocationFrame* frame_ = nullptr;
    wxTimer settle_;
    wxTimer lifetime_;
};

}  // namespace

int main(int argc, char** argv) {
    wxLog::SetActiveTarget(new wxLogStderr());
    wxApp::SetInstance(new WindowScenesApp);
    const int status = wxEntry(argc, argv);
    return earlyExitStatus.value_or(status);
}
