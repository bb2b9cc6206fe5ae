// The download stage driven from the real window: a confirmed location runs the preflight
// against the release server, the controller starts the download with its result, and the
// window shows the percentage, the speed and the retry texts while the package arrives.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <wx/weakref.h>

#include "app/installer_app.h"
#include "download/download_service.h"
#include "install/install_service.h"
#include "install/windows_backend.h"
#include "preflight/preflight_service.h"
#include "release_server.h"
#include "support/release_files.h"
#include "support/test_http_server.h"
#include "support/wine_prefix_fixture.h"
#include "ui/gui_test_environment.h"
#include "ui/location_frame.h"
#include "ui/synthetic_assets.h"
#include "ui/window_layout.h"

namespace installer {
namespace {

using namespace std::chrono_literals;
using test_support::WinePrefixFixture;
namespace rs = release_server;

// 6 MiB, or 6291456 bytes, for the first file. The second file is half of that, 3145728 bytes, so
// a complete download counts 9437184 bytes. The fault offset of 100000 used below falls well
// inside the first file.
constexpr std::size_t kPackageBytes = 6 * 1024 * 1024;

// What the window showed at one change of the status model.
struct Shown {
    InstallPhase phase;
    std::wstring status;
    std::wstring speed;
};

class FlowDownloadTest : public ::testing::Test {
  protected:
    // Points the preflight and the download at the local server and keeps the data directory and
    // the cache inside the prefix fixture. The server is a member, so it already exists when its
    // URLs are read here.
    void SetUp() override {
        REQUIRE_GUI_TOOLKIT();
        prefix.writeSystemRegistry(WinePrefixFixture::kWindows10);
        environment.platform = {"windows", "x64", "10.0.18362"};
        environment.dataDirectory = prefix.prefix() / "user-data";
        environment.cacheLocationFile = environment.dataDirectory / "installer-cache-location.txt";
        config.feed_url = server.feedUrl();
        config.test_entry = true;
        config.installer_version = "0.4.0";
        config.platform = environment.platform;
        config.cache_dir = prefix.driveC() / "cache";
        config.product_id = "kestrin-vantrell";
        config.channel = "stable";
        downloadConfig.testEntry = true;
        downloadConfig.apiBase = server.apiBase();
        // Short waits keep the scripted stalls and retries far inside the 60 second deadlines of
        // the waiting helpers.
        downloadConfig.stallTimeoutMs = 2000;
        downloadConfig.retryBaseDelayMs = 50;
    }

    // The order matters. Destroy() on a top-level window defers the deletion to the event loop, so
    // events are pumped while the model the window was given still exists. The services object
    // built from the three services goes before them, and the model goes last because they were
    // given a pointer to its status model.
    void TearDown() override {
        if (frame) {
            frame->Destroy();
        }
        test::pumpEvents(20);
        services.reset();
        install.reset();
        download.reset();
        preflight.reset();
        model.reset();
    }

    // The window, the model and both services, connected as the application does.
    void open() {
        // The status model has to exist before the services, which take its address, and the
        // services before the window is connected to them.
        model = std::make_unique<LocationModel>(L"C:\\Program Files\\Vantrell企业版");
        preflight = std::make_unique<PreflightService>(&model->statusModel, config);
        download = std::make_unique<DownloadService>(&model->statusModel, downloadConfig);
        install = std::make_unique<InstallService>(
            &model->statusModel, makeWindowsBackend(ProductIdentity{"kestrin-vantrell", {}, {}}));
        services = std::make_unique<FlowServices>(*preflight, *download, *install);
        connectServices(flow, environment, *model, *services);
        frame = new LocationFrame(model.get(), wxString(), syntheticSource);
        connectWindow(flow, environment, *model, *services, *frame);
        // Wraps the handler that is installed at this point, so it has to come after both connect
        // calls. The init capture copies the old handler before the assignment replaces it. That
        // handler runs first, and the entry then records what the model holds afterwards.
        model->statusModel.onChanged = [this, previous = model->statusModel.onChanged] {
            previous();
            shown.push_back({model->statusModel.current().phase, model->statusModel.statusText(),
                             model->statusModel.speedText()});
            // Keeps a copy, because the install stage moves the model on from DownloadReady before
            // a test gets to look at it.
            if (model->statusModel.current().phase == InstallPhase::DownloadReady) {
                downloadReady = model->statusModel.current();
            }
        };
        frame->Show();
        test::pumpEvents(50);
    }

    // Sends the button event straight to the control, so the handlers have run when this returns.
    // A failed assertion leaves this helper, not the calling test.
    void press(std::int32_t index) {
        ASSERT_TRUE(frame->control(index)->IsShown()) << "control " << index;
        wxCommandEvent event(wxEVT_BUTTON, controlId(index));
        event.SetEventObject(frame->control(index));
        frame->control(index)->ProcessWindowEvent(event);
    }

    void installAt(const std::wstring& location) {
        press(kLocationField);
        frame->editBox()->SetValue(location);
        press(kInstallButton);
    }

    // Runs the toolkit until `phase` is shown with nothing running, or a minute has passed.
    ::testing::AssertionResult endsIn(InstallPhase phase) {
        // A steady clock keeps the limit independent of changes to the system time.
        const auto deadline = std::chrono::steady_clock::now() + 60s;
        while (std::chrono::steady_clock::now() < deadline) {
            const InstallPhase now = model->statusModel.current().phase;
            // The phase alone is not enough: a service may still be running when its last phase is
            // shown. Error and Cancelled end the wait as well, so a wrong outcome is reported at
            // once with its code instead of after a minute.
            if (!preflight->running() && !download->running() &&
                (now == phase || now == InstallPhase::Error || now == InstallPhase::Cancelled)) {
                break;
            }
            test::pumpEvents(20);
        }
        const StatusSnapshot& current = model->statusModel.current();
        if (current.phase == phase) {
            return ::testing::AssertionSuccess();
        }
        return ::testing::AssertionFailure()
               << "phase " << static_cast<int>(current.phase) << " code " << current.code;
    }

    // Runs the toolkit until the download has published DownloadReady and handed its result to
    // the install stage (which then runs on; here its publisher is not configured, so it stops),
    // or a minute has passed.
    ::testing::AssertionResult downloadHandedToInstall() {
        // Searches the recorded history instead of the current phase, since the install stage may
        // already have replaced DownloadReady.
        const auto readyShown = [this] {
            return std::any_of(shown.begin(), shown.end(), [](const Shown& entry) {
                return entry.phase == InstallPhase::DownloadReady;
            });
        };
        const auto deadline = std::chrono::steady_clock::now() + 60s;
        while (std::chrono::steady_clock::now() < deadline) {
            const InstallPhase now = model->statusModel.current().phase;
            if (!download->running() &&
                (readyShown() || now == InstallPhase::Error || now == InstallPhase::Cancelled)) {
                break;
            }
            test::pumpEvents(20);
        }
        // DownloadReady in the history shows that the result was published; the active stage shows
        // that the flow passed it on.
        if (readyShown() && flow.activeStage == FlowStage::Install) {
            return ::testing::AssertionSuccess();
        }
        const StatusSnapshot& current = model->statusModel.current();
        return ::testing::AssertionFailure()
               << "phase " << static_cast<int>(current.phase) << " code " << current.code;
    }

    // Returns one text per recorded change, in the order shown and with repeats kept, so a test
    // can compare the whole sequence.
    std::vector<std::wstring> statusTexts(InstallPhase phase) const {
        std::vector<std::wstring> texts;
        for (const Shown& entry : shown) {
            if (entry.phase == phase) {
                texts.push_back(entry.status);
            }
        }
        return texts;
    }

    WinePrefixFixture prefix;
    test_support::ReleaseFiles files{
        {{"VantrellSetup.exe", test_support::TestHttpServer::bytesOfSize(kPackageBytes)},
         {"VantrellData.7z", test_support::TestHttpServer::bytesOfSize(kPackageBytes / 2)}}};
    // Built from the package in `files`, so it must stay declared after it: members are
    // initialized in the order of their declaration and destroyed in reverse.
    rs::ReleaseServer server{files.package()};
    PreflightConfig config;
    DownloadConfig downloadConfig;
    FlowEnvironment environment;
    FlowState flow;
    std::unique_ptr<LocationModel> model;
    std::unique_ptr<PreflightService> preflight;
    std::unique_ptr<DownloadService> download;
    std::unique_ptr<InstallService> install;
    std::unique_ptr<FlowServices> services;
    std::vector<Shown> shown;
    // The snapshot the download published when every file was verified.
    std::optional<StatusSnapshot> downloadReady;
    // Becomes null when the toolkit deletes the window, so TearDown does not destroy a window that
    // is already gone.
    wxWeakRef<LocationFrame> frame;
};

TEST_F(FlowDownloadTest, ConfirmingALocationDownloadsThePackageShowingPercentageAndSpeed) {
    open();
    installAt(L"C:\\Apps\\Vantrell企业版");
    ASSERT_TRUE(downloadHandedToInstall());
    ASSERT_TRUE(downloadReady);

    const StatusSnapshot& done = *downloadReady;
    ASSERT_TRUE(done.downloadResult);
    EXPECT_EQ(done.downloadedBytes, kPackageBytes + kPackageBytes / 2);
    EXPECT_EQ(done.totalBytes, kPackageBytes + kPackageBytes / 2);

    const std::vector<std::wstring> downloading = statusTexts(InstallPhase::Downloading);
    ASSERT_FALSE(downloading.empty());
    for (const std::wstring& text : downloading) {
        EXPECT_TRUE(text.starts_with(L"下载中，请稍后...")) << wxString(text).utf8_str().data();
        EXPECT_TRUE(text.ends_with(L"%")) << wxString(text).utf8_str().data();
    }
    // One Downloading change with a speed is enough; others may show a percentage alone.
    bool speedShown = false;
    for (const Shown& entry : shown) {
        speedShown =
            speedShown || (entry.phase == InstallPhase::Downloading && !entry.speed.empty());
    }
    EXPECT_TRUE(speedShown) << "a speed next to the percentage while bytes arrive";
    EXPECT_FALSE(statusTexts(InstallPhase::Verifying).empty());

    // Every file was authorized and fetched once through its signed URL.
    EXPECT_EQ(server.requestsAt(rs::Endpoint::Authorization).size(), 2u);
    EXPECT_EQ(server.requestsAt(rs::Endpoint::Artifact).size(), 2u);
}

TEST_F(FlowDownloadTest, ADroppedConnectionShowsTheRetryTextsAndTheDownloadStillCompletes) {
    // Two responses break off after 100000 bytes. They use up attempts one and two, which gives
    // the texts 2/3 and 3/3, and the third attempt gets through.
    server.inject(rs::Endpoint::Artifact, rs::Fault::of(rs::Fault::Kind::DropAfter, 100000, 2));
    open();
    installAt(L"C:\\Apps\\Vantrell企业版");
    ASSERT_TRUE(downloadHandedToInstall());
    EXPECT_EQ(statusTexts(InstallPhase::RetryWaiting),
              (std::vector<std::wstring>{L"连接中断，正在重试（2/3）...",
                                         L"连接中断，正在重试（3/3）..."}));
    const std::vector<rs::RecordedRequest> artifacts = server.requestsAt(rs::Endpoint::Artifact);
    // Guards the index below; two broken responses and the one that completes the file already
    // make three.
    ASSERT_GE(artifacts.size(), 3u);
    // The first response delivered the bytes at offsets 0 to 99999, so the next one needed is at
    // 100000.
    EXPECT_EQ(artifacts[1].header("Range"), "bytes=100000-") << "the retry resumes";
}

TEST_F(FlowDownloadTest, ARetryAfterTheDownloadFailedRunsTheDownloadAgain) {
    // Three faults break all three attempts, so the download ends in Error. The fault is then used
    // up, and the download started by the retry button meets a working server.
    server.inject(rs::Endpoint::Artifact, rs::Fault::of(rs::Fault::Kind::DropAfter, 100000, 3));
    open();
    installAt(L"C:\\Apps\\Vantrell企业版");
    ASSERT_TRUE(endsIn(InstallPhase::Error));
    ASSERT_TRUE(model->statusModel.current().retryable) << model->statusModel.current().code;
    EXPECT_TRUE(preflight->holdsLock()) << "the install directory stays taken for the download";

    press(kRetryButton);
    // Checked before more events are pumped: the button handler itself must have started the
    // download by the time press() returns.
    EXPECT_TRUE(download->running()) << "the window does not sit in Preparing with nothing run";
    ASSERT_TRUE(downloadHandedToInstall());
}

TEST_F(FlowDownloadTest, CancellingTheDownloadFromTheExitPromptAlsoReleasesTheInstallDirectory) {
    server.inject(rs::Endpoint::Artifact, rs::Fault::of(rs::Fault::Kind::Stall, 100000, 1));
    open();
    installAt(L"C:\\Apps\\Vantrell企业版");
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    // Cancelling earlier could reach the preflight instead of the download, so the test waits for
    // the phase it is about. The loop also ends at the deadline, hence the assertion after it.
    while (model->statusModel.current().phase != InstallPhase::Downloading &&
           std::chrono::steady_clock::now() < deadline) {
        test::pumpEvents(20);
    }
    ASSERT_EQ(model->statusModel.current().phase, InstallPhase::Downloading);

    // During a download the close button brings up the exit prompt, and the cancellation starts
    // when that prompt is confirmed.
    press(kCloseButton);
    ASSERT_TRUE(model->statusModel.exitPromptVisible());
    model->statusModel.confirmCancel();
    ASSERT_TRUE(endsIn(InstallPhase::Cancelled));
    EXPECT_FALSE(preflight->holdsLock()) << "the stopped download cancelled the preflight too";
    EXPECT_EQ(flow.activeStage, FlowStage::Download) << "the cancel addressed the download";
    server.releaseStalls();
}

}  // namespace
}  // namespace installer
