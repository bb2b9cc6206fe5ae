// The controller's connections driven from the real window: the location page, the preflight
// against a local feed, the retry handler with its next-step choice, the help dialog and the
// error report.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <wx/weakref.h>

#include "app/installer_app.h"
#include "app/retry_handler.h"
#include "download/download_service.h"
#include "install/install_service.h"
#include "install/windows_backend.h"
#include "preflight/preflight_service.h"
#include "support/test_feed_manifest.h"
#include "support/test_http_server.h"
#include "support/wine_prefix_fixture.h"
#include "ui/gui_test_environment.h"
#include "ui/location_frame.h"
#include "ui/synthetic_assets.h"
#include "ui/window_layout.h"

namespace installer {
namespace {

using namespace std::chrono_literals;
using test_support::TestHttpServer;
using test_support::WinePrefixFixture;

// Both the configuration and the canned answers use this path, so the request count for it shows
// how often the manifest was really downloaded.
constexpr const char* kFeedPath = "/installer/prod/stable.json";
// The one artifact the test manifest describes; its answer stalls, so that a download started
// after a good preflight stays running until the test ends.
constexpr const char* kArtifactPath = "/releases/1.4.0/VantrellSetup.exe";

// A missing file gives an empty string, so comparing with a non-empty text also checks that the
// file exists.
std::string readFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

std::wstring wide(const char* utf8) {
    return wxString::FromUTF8(utf8).ToStdWstring();
}

// What the dialogs were asked and what they answered.
struct DialogScript {
    struct Question {
        std::wstring message;
        std::wstring caption;
        std::vector<std::wstring> choices;
    };
    std::vector<Question> questions;
    // An index into the choices the dialog offered.
    std::vector<int> answers;  // consumed in order; -1 cancels
    std::vector<std::wstring> directoryMessages;
    std::optional<std::filesystem::path> directory;  // the folder chooser's answer
    std::vector<std::wstring> copied;
    std::vector<std::string> opened;
};

// SetUp only fills in the configuration and scripts the dialogs; open() builds the model, services
// and window from it. A test can therefore change config or the server's answers first, and can
// open and close several times, as the cache test does for each row.
class FlowConnectionsTest : public ::testing::Test {
  protected:
    void SetUp() override {
        REQUIRE_GUI_TOOLKIT();
        // The server is shared between tests, so answers and recorded requests from an earlier one
        // have to be dropped before this one counts its own.
        server.reset();
        prefix.writeSystemRegistry(WinePrefixFixture::kWindows10);
        environment.platform = {"windows", "x64", "10.0.18362"};
        environment.dataDirectory = prefix.prefix() / "user-data";
        environment.cacheLocationFile = environment.dataDirectory / "installer-cache-location.txt";
        environment.dialogs.chooseOne = [this](const std::wstring& message,
                                               const std::wstring& caption,
                                               const std::vector<std::wstring>& choices) {
            script.questions.push_back({message, caption, choices});
            // Fails the test but still answers as a cancelled dialog, since taking the front of an
            // empty list would be undefined.
            if (script.answers.empty()) {
                ADD_FAILURE() << "an unexpected dialog";
                return -1;
            }
            const int answer = script.answers.front();
            script.answers.erase(script.answers.begin());
            return answer;
        };
        environment.dialogs.chooseDirectory = [this](const std::wstring& message) {
            script.directoryMessages.push_back(message);
            return script.directory;
        };
        environment.dialogs.copyText = [this](const std::wstring& text) {
            script.copied.push_back(text);
            return true;
        };
        environment.dialogs.openUrl = [this](const std::string& url) {
            script.opened.push_back(url);
        };
        config.feed_url = server.url(kFeedPath);
        config.test_entry = true;
        config.installer_version = "0.4.0";
        config.platform = environment.platform;
        config.cache_dir = prefix.driveC() / "cache";
        config.product_id = "kestrin-vantrell";
        config.channel = "stable";
        downloadConfig.testEntry = true;
        downloadConfig.retryBaseDelayMs = 50;
        server.stall(kArtifactPath, "", 100);
    }

    void TearDown() override { close(); }

    // The window with the model and the preflight service, connected as the application does.
    void open() {
        // The services keep a pointer to this model's status, so the model is created before them
        // and released after them in close().
        model = std::make_unique<LocationModel>(L"C:\\Program Files\\Vantrell企业版");
        preflight = std::make_unique<PreflightService>(&model->statusModel, config);
        download = std::make_unique<DownloadService>(&model->statusModel, downloadConfig);
        installService = std::make_unique<InstallService>(
            &model->statusModel, makeWindowsBackend(ProductIdentity{"kestrin-vantrell", {}, {}}));
        services = std::make_unique<FlowServices>(*preflight, *download, *installService);
        flow = FlowState{};
        ready.reset();
        connectServices(flow, environment, *model, *services);
        // The toolkit owns the window and deletes it after Destroy(). The fixture holds only a
        // weak reference, which turns null by itself when the application closes the window.
        frame = new LocationFrame(model.get(), wxString(), syntheticSource);
        connectWindow(flow, environment, *model, *services, *frame);
        // Has to wrap the handler after the connections are made, because the old one is copied
        // into the closure before the assignment replaces it. The snapshot is stored before
        // previous() runs, since that call can start the download and move the model past
        // PreflightReady.
        model->statusModel.onChanged = [this, previous = model->statusModel.onChanged] {
            if (model->statusModel.current().phase == InstallPhase::PreflightReady) {
                ready = model->statusModel.current();
            }
            previous();
        };
        frame->Show();
        test::pumpEvents(50);
    }

    // Takes things down in the reverse order of use: the window first, with events pumped so that
    // its deferred deletion happens, then the services, then the model they point to. It can run
    // twice, or after the window closed itself, because the weak reference is tested and resetting
    // an empty pointer does nothing.
    void close() {
        if (frame) {
            frame->Destroy();
        }
        test::pumpEvents(20);
        services.reset();
        installService.reset();
        download.reset();
        preflight.reset();
        model.reset();
    }

    // Hands the button event straight to the control, so the handlers have run when this returns.
    // The assertion leaves only this helper; the calling test goes on after a failure.
    void press(std::int32_t index) {
        ASSERT_TRUE(frame->control(index)->IsShown()) << "control " << index;
        wxCommandEvent event(wxEVT_BUTTON, controlId(index));
        event.SetEventObject(frame->control(index));
        frame->control(index)->ProcessWindowEvent(event);
    }

    // Types `location` into the location field and presses 安装.
    void install(const std::wstring& location) {
        // Pressing the location field opens its editor. The install button is then pressed while
        // the editor is still open, so the typed text has to reach the model without a separate
        // confirmation.
        press(kLocationField);
        ASSERT_TRUE(frame->editing());
        frame->editBox()->SetValue(location);
        press(kInstallButton);
    }

    // Runs the toolkit until the preflight has stopped and the model shows where it stands. A
    // good preflight hands over to the download at once, so PreflightReady counts as reached
    // once it was published and the download runs with its result.
    ::testing::AssertionResult settlesIn(InstallPhase phase) {
        // Running out of time is not reported as such; the loop ends and the phase reached by then
        // is compared with the expected one.
        const auto deadline = std::chrono::steady_clock::now() + 60s;
        while (std::chrono::steady_clock::now() < deadline) {
            const InstallPhase now = model->statusModel.current().phase;
            if (ready && download->running()) {
                break;
            }
            // Idle services alone do not end the wait. While the phase is still Fetching or
            // Preparing, the events that move it on have yet to be handled.
            if (!preflight->running() && !download->running() && now != InstallPhase::Fetching &&
                now != InstallPhase::Preparing) {
                break;
            }
            test::pumpEvents(20);
        }
        // The current phase is no use for a good preflight, because the download has already
        // changed it. The stored snapshot proves the phase was published, and the running download
        // proves the handover. The snapshot stays set until the next open().
        if (phase == InstallPhase::PreflightReady && ready) {
            if (!download->running()) {
                return ::testing::AssertionFailure() << "the download did not start";
            }
            return ::testing::AssertionSuccess();
        }
        const StatusSnapshot& current = model->statusModel.current();
        if (current.phase == phase) {
            return ::testing::AssertionSuccess();
        }
        return ::testing::AssertionFailure()
               << "phase " << static_cast<int>(current.phase) << " code " << current.code;
    }

    std::filesystem::path reportFile() const {
        return environment.dataDirectory / "installer-error.txt";
    }

    WinePrefixFixture prefix;
    TestHttpServer& server = TestHttpServer::shared();
    PreflightConfig config;
    DownloadConfig downloadConfig;
    FlowEnvironment environment;
    DialogScript script;
    FlowState flow;
    std::unique_ptr<LocationModel> model;
    std::unique_ptr<PreflightService> preflight;
    std::unique_ptr<DownloadService> download;
    std::unique_ptr<InstallService> installService;
    std::unique_ptr<FlowServices> services;
    // The PreflightReady snapshot of the current run, once published.
    std::optional<StatusSnapshot> ready;
    wxWeakRef<LocationFrame> frame;
};

TEST_F(FlowConnectionsTest, InstallingFromTheLocationPageReachesThePinnedVersion) {
    server.respond(kFeedPath, 200, test_support::feedManifestBody(server), "application/json");
    open();
    install(L"C:\\Apps\\Vantrell企业版");
    ASSERT_TRUE(settlesIn(InstallPhase::PreflightReady));
    // Read from the stored snapshot, as the model has moved on to the download by now.
    EXPECT_EQ(ready->message, L"预检完成，已固定版本 1.4.0。");
    EXPECT_EQ(model->installLocation, L"C:\\Apps\\Vantrell企业版");
    EXPECT_EQ(flow.activeStage, FlowStage::Download) << "the download stage comes next";
    EXPECT_FALSE(std::filesystem::exists(reportFile())) << "no failure, no report";
    EXPECT_FALSE(std::filesystem::exists(environment.cacheLocationFile));
    EXPECT_FALSE(frame->control(kInstallButton)->IsShown());
}

TEST_F(FlowConnectionsTest, AFailureIsShownReportedAndItsRetryProposesAnotherLocation) {
    server.respond(kFeedPath, 200, test_support::feedManifestBody(server), "application/json");
    std::filesystem::create_directories(prefix.driveC() / "Apps" / "Vantrell企业版");
    // One file without an installation record is enough to make the directory foreign content,
    // which leads to installed-unknown.
    std::ofstream(prefix.driveC() / "Apps" / "Vantrell企业版" / "notes.txt") << "not ours";
    open();
    install(L"C:\\Apps\\Vantrell企业版");
    ASSERT_TRUE(settlesIn(InstallPhase::Error));
    const StatusSnapshot failure = model->statusModel.current();
    EXPECT_EQ(failure.code, "installed-unknown");
    EXPECT_EQ(failure.message, wide("安装目录已有内容，但缺少有效的产品安装记录。请选择空目录。"));
    EXPECT_TRUE(frame->control(kRetryButton)->IsShown());
    EXPECT_TRUE(frame->control(kHelpButton)->IsShown());
    EXPECT_EQ(readFile(reportFile()),
              "小安装器 0.4.0  ·  错误 installed-unknown\n"
              "安装目录已有内容，但缺少有效的产品安装记录。请选择空目录。\n"
              "windows x64 10.0.18362");

    press(kRetryButton);
    ASSERT_TRUE(settlesIn(InstallPhase::Location));
    EXPECT_TRUE(script.questions.empty()) << "no next-step choice for foreign content";
    // The proposal is the occupied path with a number added, so Vantrell企业版 becomes Vantrell企业版
    // (2) in the same parent directory.
    EXPECT_EQ(model->installLocation, L"C:\\Apps\\Vantrell企业版 (2)");
    EXPECT_TRUE(frame->control(kInstallButton)->IsShown());
    EXPECT_EQ(flow.activeStage, FlowStage::Preflight);

    // The proposal installs.
    press(kInstallButton);
    ASSERT_TRUE(settlesIn(InstallPhase::PreflightReady));
    // Two preflights ran but the feed was asked once: the retry works with the manifest already
    // fetched.
    EXPECT_EQ(server.requestsTo(kFeedPath).size(), 1u);
}

TEST_F(FlowConnectionsTest, TheNextStepChoiceAfterACacheFailureDoesWhatWasChosen) {
    // The cache root reaches its directory through a link, which the preflight refuses.
    std::filesystem::create_directories(prefix.driveC() / "real-cache");
    std::filesystem::create_directory_symlink(prefix.driveC() / "real-cache",
                                              prefix.driveC() / "linked-cache");
    config.cache_dir = prefix.driveC() / "linked-cache";
    const std::filesystem::path picked = prefix.driveC() / "Big";
    std::filesystem::create_directories(picked);
    // The cache goes into a subdirectory named after the product, not into the picked folder
    // itself, so picking Big gives Big/kestrin-vantrell-installer-cache.
    const std::filesystem::path chosenCache = picked / "kestrin-vantrell-installer-cache";

    // The first answer selects the next step: 0 another cache, 1 another install directory, 2
    // retry in place, and -1 cancels. ranAgain means a new preflight run was seen after the retry,
    // and remembered means the new cache directory was saved. The last row ends in Error although
    // it ran again, because the cache root is still a link.
    struct Case {
        const char* name;
        std::vector<int> answers;
        std::optional<std::filesystem::path> folder;
        InstallPhase ends;
        bool ranAgain;
        bool remembered;
    };
    const std::vector<Case> cases = {
        {"dialog cancelled", {-1}, std::nullopt, InstallPhase::Error, false, false},
        {"another cache, folder chooser cancelled",
         {0},
         std::nullopt,
         InstallPhase::Error,
         false,
         false},
        {"another cache", {0}, picked, InstallPhase::PreflightReady, true, true},
        {"another install directory", {1}, std::nullopt, InstallPhase::Location, false, false},
        {"space freed, retry in place", {2}, std::nullopt, InstallPhase::Error, true, false},
    };
    server.respond(kFeedPath, 200, test_support::feedManifestBody(server), "application/json");
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        // Removes what the row with the new cache saved, so that a later row neither starts from
        // it nor finds it in its own check.
        std::filesystem::remove(environment.cacheLocationFile);
        script = DialogScript{};
        script.answers = row.answers;
        script.directory = row.folder;
        open();
        install(L"C:\\Apps\\Vantrell企业版");
        ASSERT_TRUE(settlesIn(InstallPhase::Error));
        const StatusSnapshot failure = model->statusModel.current();
        ASSERT_EQ(failure.code, "cache-invalid");
        std::vector<InstallPhase> after;
        // Wrapped only after the first failure, so the list holds just the phases that follow the
        // retry. Fetching among them is the sign of a second run.
        model->statusModel.onChanged = [this, &after, previous = model->statusModel.onChanged] {
            after.push_back(model->statusModel.current().phase);
            previous();
        };

        press(kRetryButton);
        // When the dialog or the folder chooser is cancelled, the model is still in Error and this
        // returns at once; the other rows wait for the new outcome.
        ASSERT_TRUE(settlesIn(row.ends));
        ASSERT_EQ(script.questions.size(), 1u);
        EXPECT_EQ(script.questions[0].caption, L"选择下一步");
        EXPECT_EQ(script.questions[0].message, failure.message) << "the failure, not Preparing";
        EXPECT_EQ(script.questions[0].choices,
                  (std::vector<std::wstring>{L"更换下载缓存目录", L"更换安装目录",
                                             L"已释放空间，在原位置重试"}));
        // Only answer 0 leads on to the folder chooser, so it opens once in those rows and not at
        // all in the others.
        EXPECT_EQ(script.directoryMessages.size(), row.answers[0] == 0 ? 1u : 0u);
        const bool ranAgain =
            std::find(after.begin(), after.end(), InstallPhase::Fetching) != after.end();
        EXPECT_EQ(ranAgain, row.ranAgain);
        if (row.ends == InstallPhase::Error) {
            EXPECT_EQ(model->statusModel.current().code, "cache-invalid");
            EXPECT_TRUE(frame->control(kRetryButton)->IsShown()) << "the retry stays at hand";
        }
        if (row.remembered) {
            EXPECT_EQ(readFile(environment.cacheLocationFile), chosenCache.string());
            // The chosen directory is pending only until a preflight has succeeded with it; after
            // that the saved file holds it.
            EXPECT_FALSE(flow.pendingCacheDirectory.has_value());
            // Both sides must be in resolved form, since the temporary prefix may itself be
            // reached through links.
            EXPECT_EQ(ready->preflightResult->target.cache_dir,
                      std::filesystem::weakly_canonical(chosenCache));
        } else {
            EXPECT_FALSE(std::filesystem::exists(environment.cacheLocationFile));
        }
        EXPECT_EQ(server.requestsTo(kFeedPath).size(), 1u) << "the manifest is kept";
        // Closes while the list of phases still exists, because the handler installed above refers
        // to it.
        close();
        // Starts the request count again for the next row. It also drops the stalled artifact
        // answer, which therefore has to be set up again along with the feed.
        server.reset();
        server.respond(kFeedPath, 200, test_support::feedManifestBody(server), "application/json");
        server.stall(kArtifactPath, "", 100);
    }
}

TEST_F(FlowConnectionsTest, TheHelpButtonOffersTheDiagnosticsAndTheFullPackage) {
    // An installed size of about nine petabytes exceeds the free space, so the preflight fails
    // with space-insufficient on an ordinary machine.
    server.respond(kFeedPath, 200,
                   test_support::feedManifestBody(server, {.installedBytes = "9007199254740991"}),
                   "application/json");
    open();
    EXPECT_FALSE(frame->control(kHelpButton)->IsShown());
    install(L"C:\\Apps\\Vantrell企业版");
    ASSERT_TRUE(settlesIn(InstallPhase::Error));
    ASSERT_EQ(model->statusModel.current().code, "space-insufficient");

    // One answer for each press of the help button: 0 copies the diagnostics and 1 opens the full
    // package address.
    script.answers = {0, 1};
    press(kHelpButton);
    ASSERT_EQ(script.questions.size(), 1u);
    EXPECT_EQ(script.questions[0].caption, L"安装帮助");
    EXPECT_TRUE(
        script.questions[0].message.starts_with(L"小安装器 0.4.0  ·  错误 space-insufficient\n"))
        << wxString(script.questions[0].message).utf8_str().data();
    ASSERT_EQ(script.copied.size(), 1u);
    // The user copies exactly the text the dialog showed, so the two cannot drift apart.
    EXPECT_EQ(script.copied[0], script.questions[0].message);

    press(kHelpButton);
    ASSERT_EQ(script.opened.size(), 1u);
    EXPECT_TRUE(script.opened[0].ends_with("/installer/v1/full/windows/x64")) << script.opened[0];
    EXPECT_EQ(model->statusModel.current().phase, InstallPhase::Error) << "help changes nothing";
}

TEST_F(FlowConnectionsTest, CancellingFromTheExitPromptStopsThePreflightAndClosesTheWindow) {
    // The answer begins with a lone brace and then stalls, which keeps the fetch running while the
    // window is being closed.
    server.stall(kFeedPath, "{", 4000);
    open();
    install(L"C:\\Apps\\Vantrell企业版");
    ASSERT_EQ(model->statusModel.current().phase, InstallPhase::Fetching);
    ASSERT_TRUE(preflight->running());

    // With a preflight running, the close button only brings up the exit prompt; the window goes
    // away after the cancel below has taken effect.
    press(kCloseButton);
    ASSERT_TRUE(model->statusModel.exitPromptVisible());
    press(kCancelButton);
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    // The weak reference turning null is the sign that the window is gone, so it has to be tested
    // before each round of events.
    while (frame && std::chrono::steady_clock::now() < deadline) {
        test::pumpEvents(20);
    }
    EXPECT_FALSE(frame) << "the window closed once the preflight was cancelled";
    // The model belongs to the fixture and outlives the window, so its final phase can still be
    // read.
    EXPECT_EQ(model->statusModel.current().phase, InstallPhase::Cancelled);
    EXPECT_FALSE(preflight->running());
    // A lock still held here would stand in the way of the next preflight.
    EXPECT_FALSE(preflight->holdsLock());
}

TEST_F(FlowConnectionsTest, AClosePostponedForTheRunningFetchHappensOnceItStopped) {
    server.stall(kFeedPath, "{", 4000);
    open();
    preflight->fetchManifest();
    ASSERT_TRUE(preflight->running());
    // Sets the flag directly instead of going through the exit prompt, which isolates the
    // postponed close. It is set before cancel() so that it is already there when the stop is
    // handled.
    flow.closeAfterCancel = true;
    preflight->cancel();
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    while (frame && std::chrono::steady_clock::now() < deadline) {
        test::pumpEvents(20);
    }
    EXPECT_FALSE(frame) << "the window closed";
    // The request is used up by the close; a flag left set would close a window after some later
    // cancel.
    EXPECT_FALSE(flow.closeAfterCancel);
}

}  // namespace
}  // namespace installer
