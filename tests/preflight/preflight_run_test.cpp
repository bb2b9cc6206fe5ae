/*
 * Runs PreflightService from start to its final phase against a test HTTP server, a Wine prefix
 * and the real directory lock. A test prepares the feed's answer and the disk, makes a service,
 * starts it with a location and pumps events until the phase settles, since completions are
 * handled by the event loop. What the service publishes goes to the status model, and its
 * callbacks fill the fixture's lists, which the test then reads. The model lives for the whole
 * test, while each makeService replaces the service before it.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "download/cache_entry.h"
#include "foundation/install_directory_lock.h"
#include "foundation/status_model.h"
#include "foundation/transaction_directory.h"
#include "preflight/preflight_service.h"
#include "support/lock_holder_process.h"
#include "support/test_feed_manifest.h"
#include "support/test_http_server.h"
#include "support/wine_prefix_fixture.h"
#include "support/wx_event_pump.h"

namespace installer {
namespace {

using namespace std::chrono_literals;
using test_support::TestHttpServer;
using test_support::WinePrefixFixture;

constexpr const char* kFeedPath = "/installer/prod/stable.json";
const std::wstring kLocation = L"C:\\Apps\\Vantrell企业版";

using ManifestShape = test_support::FeedManifestShape;

void writeFile(const std::filesystem::path& path, const std::string& bytes) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
}

// An installation of the product of `version` in `directory`: its install record and one file.
void writeInstallation(const std::filesystem::path& directory, const std::string& version) {
    // The version is spliced in between two raw strings. Ten bytes in the program file make sure
    // that the installation has a size above zero.
    writeFile(directory / ".kestrin-vantrell-install.json",
              R"({"schema_version":1,"product":"kestrin-vantrell","version":")" + version +
                  R"(","owned_files":["Vantrell.exe"]})");
    writeFile(directory / "Vantrell.exe", "0123456789");
}

class PreflightRunTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // The server is shared between tests. Resetting it drops the answers and the log of
        // requests, which the counts of fetches rely on.
        server.reset();
        prefix.writeSystemRegistry(WinePrefixFixture::kWindows10);
        config.feed_url = server.url(kFeedPath);
        config.test_entry = true;
        config.installer_version = "0.4.0";
        config.platform = {"windows", "x64", "10.0.18362"};
        config.cache_dir = prefix.driveC() / "cache";
        config.fetch_timeout_ms = 15000;
        config.product_id = "kestrin-vantrell";
        config.channel = "stable";
        // Notes the phase at each change, so a test can check the path taken and not just its end.
        model.onChanged = [this] { phases.push_back(model.current().phase); };
    }

    // Members are destroyed in reverse order, so the lists the callbacks write to would go before
    // the service. Ending it here happens while they still exist.
    void TearDown() override { service.reset(); }

    PreflightService& makeService() {
        // The new service is built before the assignment destroys the old one. A lock held by the
        // old one goes with it, which lets a test run several services in turn on one directory.
        service = std::make_unique<PreflightService>(&model, config);
        service->onStopped = [this] { ++stopped; };
        service->onPreflightReady = [this](std::shared_ptr<const PreflightResult> result) {
            handedOn.push_back(std::move(result));
        };
        service->onLocationSuggested = [this](const std::wstring& location) {
            suggested.push_back(location);
        };
        // The callback reads the service member when it is called, so a retry reaches the current
        // service.
        model.onRetry = [this] { service->retry(); };
        return *service;
    }

    // With the default shape the feed offers version 1.4.0 for the platform set in SetUp; the plan
    // table below depends on both.
    void serve(const ManifestShape& shape = {}) {
        server.respond(kFeedPath, 200, test_support::feedManifestBody(server, shape),
                       "application/json");
    }

    // Fetches the manifest in the background, as start-up does, and waits for it.
    void fetchFirst() {
        service->fetchManifest();
        // A failed ASSERT leaves only this helper, not the test that called it.
        ASSERT_TRUE(pump.runUntil([&] { return service->fetchFinished(); }, 30s));
        ASSERT_TRUE(service->manifest().has_value());
    }

    // Waits until the service has stopped working and says where it stands; true when that is
    // `phase`.
    ::testing::AssertionResult settlesIn(InstallPhase phase) {
        // The worker must have ended and the phase must have left the two working states. The
        // result of the wait is not used: after a timeout the comparison below reports the phase
        // and code that were reached.
        pump.runUntil(
            [&] {
                const InstallPhase now = model.current().phase;
                return !service->running() && now != InstallPhase::Fetching &&
                       now != InstallPhase::Preparing;
            },
            60s);
        if (model.current().phase == phase) {
            return ::testing::AssertionSuccess();
        }
        return ::testing::AssertionFailure() << "phase " << static_cast<int>(model.current().phase)
                                             << " code " << model.current().code;
    }

    bool sawPhase(InstallPhase phase) const {
        return std::find(phases.begin(), phases.end(), phase) != phases.end();
    }

    std::filesystem::path nativeLocation() const {
        return prefix.driveC() / "Apps" / "Vantrell企业版";
    }

    // True when nobody holds the install-directory lock of `directory`.
    static bool lockIsFree(const std::filesystem::path& directory) {
        try {
            // The lock is given up again at the end of this statement, so asking does not change
            // the state. It is asked from the same process as the service, so a false answer
            // depends on the lock refusing a second holder within one process as well. Any
            // PreflightError counts as not free.
            lockInstallDirectory(directory);
            return true;
        } catch (const PreflightError&) {
            return false;
        }
    }

    void expectFailure(const char* code, const char* message, bool retryable) {
        const StatusSnapshot& current = model.current();
        EXPECT_EQ(current.phase, InstallPhase::Error);
        EXPECT_EQ(current.code, code);
        EXPECT_EQ(current.message, wxString::FromUTF8(message).ToStdWstring());
        EXPECT_EQ(current.retryable, retryable);
        // A failure must not leave a result behind that a later step could take up.
        EXPECT_FALSE(current.preflightResult);
    }

    WinePrefixFixture prefix;
    test_support::WxEventPump pump;
    TestHttpServer& server = TestHttpServer::shared();
    StatusModel model;
    PreflightConfig config;
    std::unique_ptr<PreflightService> service;
    // Phases in the order they were published, with repetitions.
    std::vector<InstallPhase> phases;
    std::vector<std::shared_ptr<const PreflightResult>> handedOn;
    std::vector<std::wstring> suggested;
    // Counts how often the service came to rest. A fetch that leads straight into a run counts
    // once, at the end of that run, not twice.
    int stopped = 0;
};

TEST_F(PreflightRunTest, PinsTheReleaseAndDecidesThePlanFromWhatIsInstalled) {
    struct Case {
        const char* name;
        std::optional<std::string> installedVersion;
        const char* plan;  // nullptr: the run fails with "downgrade"
    };
    const std::vector<Case> cases = {
        {"empty target", std::nullopt, "fresh"},
        {"same version installed", "1.4.0", "reinstall"},
        {"older version installed", "1.3.2", "upgrade"},
        {"newer version installed", "1.5.0", nullptr},
    };
    serve();
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        // The rows share one directory, so the files of the previous row have to go first.
        std::filesystem::remove_all(nativeLocation());
        if (row.installedVersion) {
            writeInstallation(nativeLocation(), *row.installedVersion);
        }
        phases.clear();
        handedOn.clear();
        stopped = 0;
        makeService();
        // The model still shows how the previous row ended. Waiting for the phase works only
        // because start moves it on before it returns; otherwise settlesIn could be satisfied by
        // the old state.
        service->start(kLocation);

        if (row.plan == nullptr) {
            ASSERT_TRUE(settlesIn(InstallPhase::Error));
            // The feed offers 1.4.0 and 1.5.0 is installed. The failure is final, since trying
            // again would find the same two versions, and the lock is given back with it.
            expectFailure("downgrade", "已安装的版本更新，禁止自动降级。", false);
            EXPECT_TRUE(handedOn.empty());
            EXPECT_FALSE(service->holdsLock());
            EXPECT_TRUE(lockIsFree(nativeLocation()));
            continue;
        }
        ASSERT_TRUE(settlesIn(InstallPhase::PreflightReady));
        EXPECT_EQ(phases,
                  (std::vector<InstallPhase>{InstallPhase::Fetching, InstallPhase::Preparing,
                                             InstallPhase::PreflightReady}));
        const StatusSnapshot& ready = model.current();
        EXPECT_EQ(ready.message, L"预检完成，已固定版本 1.4.0。");
        EXPECT_TRUE(ready.code.empty());
        ASSERT_TRUE(ready.preflightResult);
        const PreflightResult& result = *ready.preflightResult;
        EXPECT_EQ(result.plan, row.plan);
        EXPECT_EQ(result.version, "1.4.0");
        EXPECT_EQ(result.product, "kestrin-vantrell");
        EXPECT_EQ(result.manifest_text, test_support::feedManifestBody(server));
        EXPECT_EQ(result.package.platform, "windows");
        // For a fresh installation the directory does not exist yet, so a form is needed that
        // accepts a missing tail.
        EXPECT_EQ(result.target.install_dir, std::filesystem::weakly_canonical(nativeLocation()));
        EXPECT_EQ(result.target.installed_version, row.installedVersion);
        // Both sides are yes or no values: the size counts as zero exactly when no version is
        // installed.
        EXPECT_EQ(result.target.existing_bytes > 0, row.installedVersion.has_value());
        // This is what still has to be downloaded; the cache test at the end gets 60 here once 40
        // bytes are present.
        EXPECT_EQ(result.space.cache_bytes, 100u) << "nothing is cached yet";
        EXPECT_FALSE(result.target.needs_elevation);

        ASSERT_EQ(handedOn.size(), 1u);
        // The pointers are compared: the callback and the model share one result, not two equal
        // copies.
        EXPECT_EQ(handedOn[0], ready.preflightResult);
        EXPECT_EQ(stopped, 1);
        // The lock stays with the flow for download and installation.
        EXPECT_TRUE(service->holdsLock());
        EXPECT_FALSE(lockIsFree(nativeLocation()));
        // And a second start for the same service is ignored while it holds it.
        service->start(kLocation);
        // Checked without pumping any events. A start that was not ignored would have moved the
        // phase already.
        EXPECT_EQ(model.current().phase, InstallPhase::PreflightReady);
    }
    EXPECT_EQ(server.requestsTo(kFeedPath).size(), cases.size()) << "one fetch per service";
}

TEST_F(PreflightRunTest, ADirectoryAnotherInstallerWorksOnIsRefusedUntilItIsFree) {
    serve();
    makeService();
    fetchFirst();
    std::filesystem::create_directories(nativeLocation());
    // The lock is held by a separate process, as it would be with a second installer. It gets the
    // digest of the directory's identity, so it takes the very lock the service will ask for.
    auto holder = std::make_unique<test_support::LockHolderProcess>(
        lockDigest(directoryIdentity(nativeLocation())));
    // Only after this report is the lock known to be taken; an earlier start could get it first.
    ASSERT_EQ(holder->report(), "locked");

    service->start(kLocation);
    ASSERT_TRUE(settlesIn(InstallPhase::Error));
    expectFailure("instance-locked", "另一安装器正在操作此安装目录。", true);
    EXPECT_EQ(stopped, 1) << "the fetch ended; a refused run starts no worker";

    // Retrying once the other installer is gone runs again with the manifest already held.
    EXPECT_EQ(holder->finish(), 0);
    ASSERT_TRUE(model.retry());
    ASSERT_TRUE(settlesIn(InstallPhase::PreflightReady));
    // The retry after a lock failure keeps the manifest, so the feed is asked only once in the
    // whole test.
    EXPECT_EQ(server.requestsTo(kFeedPath).size(), 1u);
}

TEST_F(PreflightRunTest, CancelDuringTheRunEndsCancelledAndReleasesTheLock) {
    serve();
    makeService();
    fetchFirst();
    // The fetch before this has already counted as one stop.
    stopped = 0;
    service->start(kLocation);
    // The worker is running or has finished without its completion handled yet: either way the
    // cancel must win.
    ASSERT_TRUE(service->running());
    // The cancel only leaves a request. The final phase is published when the completion of the
    // worker is handled by the event loop, and no event is pumped between start and cancel, so the
    // completion cannot slip in before it.
    service->cancel();
    EXPECT_NE(model.current().phase, InstallPhase::Cancelled) << "published by the completion";
    ASSERT_TRUE(settlesIn(InstallPhase::Cancelled));

    // Even a worker that finished its checks successfully before the cancel must neither show its
    // result nor hand it on.
    EXPECT_FALSE(sawPhase(InstallPhase::PreflightReady));
    EXPECT_TRUE(handedOn.empty());
    EXPECT_EQ(stopped, 1);
    EXPECT_TRUE(model.current().message.empty());
    EXPECT_FALSE(service->holdsLock());
    EXPECT_TRUE(lockIsFree(nativeLocation()));

    // The cancel does not stick to the next run.
    service->start(kLocation);
    ASSERT_TRUE(settlesIn(InstallPhase::PreflightReady));
    EXPECT_EQ(handedOn.size(), 1u);
}

TEST_F(PreflightRunTest, CancelWhileTheWorkerWalksAnInterruptedInstallation) {
    // Thousands of files in the transaction directory keep the worker busy long enough for the
    // cancel to be seen by its own checks; the outcome is the same whichever side sees it.
    std::filesystem::create_directories(nativeLocation().parent_path());
    const std::filesystem::path transaction =
        transactionDirectory(nativeLocation(), "kestrin-vantrell");
    // The journal names its target by the directory's identity, the same string from which the
    // lock's digest is made, so the transaction belongs to this location.
    writeFile(
        transaction / "journal.json",
        R"({"schema":1,"target":")" + directoryIdentity(nativeLocation()) + R"(","old":null})");
    for (int index = 0; index < 3000; ++index) {
        writeFile(transaction / "files" / std::to_string(index), "x");
    }
    serve();
    makeService();
    fetchFirst();
    service->start(kLocation);
    ASSERT_TRUE(service->running());
    // Gives the worker time to get into the walk, which has to last longer than this. Were its
    // completion handled here, the run would be over before the cancel.
    pump.runFor(5ms);
    service->cancel();
    ASSERT_TRUE(settlesIn(InstallPhase::Cancelled));
    EXPECT_FALSE(sawPhase(InstallPhase::PreflightReady));
    EXPECT_TRUE(handedOn.empty());
    EXPECT_TRUE(lockIsFree(nativeLocation()));
}

TEST_F(PreflightRunTest, NoPackageForThisMachineDropsTheManifestSoARetryFetchesAgain) {
    // The feed is valid and the fetch succeeds; it just offers nothing for windows and x64. The
    // failure therefore comes with the start and not with the fetch.
    serve({.platform = "macos", .arch = "arm64"});
    makeService();
    fetchFirst();
    service->start(kLocation);
    ASSERT_TRUE(settlesIn(InstallPhase::Error));
    expectFailure("no-version", "当前没有适用于此平台和架构的版本。", true);
    // The manifest is dropped because a retry with the same one could only fail again.
    EXPECT_FALSE(service->manifest().has_value());
    EXPECT_TRUE(service->manifestText().empty());
    EXPECT_TRUE(lockIsFree(nativeLocation()));

    // The reset also empties the log of requests, so the count below is 1 and not 2.
    server.reset();
    serve();
    // With the list emptied, a Fetching found below can come only from the retry.
    phases.clear();
    ASSERT_TRUE(model.retry());
    ASSERT_TRUE(settlesIn(InstallPhase::PreflightReady));
    EXPECT_EQ(server.requestsTo(kFeedPath).size(), 1u) << "fetched again after the reset";
    EXPECT_TRUE(sawPhase(InstallPhase::Fetching));
}

TEST_F(PreflightRunTest, AVanishedDownloadMakesTheRetryStartOverFromTheFeed) {
    serve();
    makeService();
    // No fetch was made beforehand: start asks the feed itself and then goes on with the run.
    service->start(kLocation);
    ASSERT_TRUE(settlesIn(InstallPhase::PreflightReady));
    ASSERT_TRUE(service->holdsLock());

    // Later in the flow the cached package no longer matches the pinned one.
    StatusSnapshot missing;
    missing.phase = InstallPhase::Error;
    missing.code = "download-missing";
    missing.message = L"下载文件已丢失。";
    missing.retryable = true;
    // No download runs in this test, so it publishes the failure in place of the later step. The
    // retry is guided by the code: this one goes back to the feed, while instance-locked above
    // kept the manifest.
    model.publish(missing);
    ASSERT_TRUE(model.retry());
    // Read straight after the retry, before any events are handled: the old manifest and the old
    // lock are given up within the call itself.
    EXPECT_EQ(model.current().phase, InstallPhase::Fetching);
    EXPECT_FALSE(service->manifest().has_value());
    // The new run takes the lock again, which works only if the retry released it.
    ASSERT_TRUE(settlesIn(InstallPhase::PreflightReady));
    EXPECT_EQ(server.requestsTo(kFeedPath).size(), 2u);
    EXPECT_EQ(handedOn.size(), 2u);
}

// Windows' "copy as path" quotes the path; pasted, it is the same location as typed.
TEST_F(PreflightRunTest, APastedQuotedLocationRunsForThePathInsideTheQuotes) {
    serve();
    makeService();
    fetchFirst();
    service->start(L"  \"" + kLocation + L"\"\r\n");
    ASSERT_TRUE(settlesIn(InstallPhase::PreflightReady));
    ASSERT_TRUE(model.current().preflightResult);
    EXPECT_EQ(model.current().preflightResult->target.install_dir,
              std::filesystem::weakly_canonical(nativeLocation()));
    EXPECT_FALSE(lockIsFree(nativeLocation()));
}

// A name longer than Windows allows is refused before anything is downloaded, and nothing is
// left behind. Below a missing directory the link test of the location rules finds it, with the
// reason Windows gives (error 206); below an existing one already taking the directory's identity
// for the lock fails.
TEST_F(PreflightRunTest, ANameLongerThanWindowsAllowsIsRefusedBeforeTheDownload) {
    const std::string unreadable = "无法读取路径 C:\\Apps\\" + std::string(300, 'x') +
                                   " 的属性（Windows 错误 206）。请确认当前账户有读取权限，或更换"
                                   "安装目录或下载缓存位置。";
    const struct {
        bool parentExists;
        std::string message;
    } cases[] = {
        {false, unreadable},
        {true, "无法取得安装目标身份。"},
    };
    serve();
    for (const auto& row : cases) {
        SCOPED_TRACE(row.parentExists ? "C:\\Apps exists" : "C:\\Apps does not exist");
        // Whatever the previous row left is cleared, so that the row alone decides whether the
        // parent exists.
        std::filesystem::remove_all(prefix.driveC() / "Apps");
        if (row.parentExists) {
            std::filesystem::create_directories(prefix.driveC() / "Apps");
        }
        handedOn.clear();
        makeService();
        fetchFirst();
        // One component of 300 characters, where NTFS and the usual Linux file systems stop at
        // 255.
        service->start(L"C:\\Apps\\" + std::wstring(300, L'x'));
        ASSERT_TRUE(settlesIn(InstallPhase::Error));
        // A location failure: its retry goes back to the location page.
        expectFailure("path-inaccessible", row.message.c_str(), true);
        EXPECT_TRUE(handedOn.empty());
        EXPECT_FALSE(service->holdsLock());
        // A refused run must not have created the parent directory on its way, nor removed one
        // that was there.
        EXPECT_EQ(std::filesystem::exists(prefix.driveC() / "Apps"), row.parentExists);
        if (row.parentExists) {
            EXPECT_TRUE(std::filesystem::is_empty(prefix.driveC() / "Apps"));
        }
    }
}

TEST_F(PreflightRunTest, TooLittleSpaceSendsARetryBackToTheLocationPage) {
    // About nine petabytes, so the run fails for lack of space whatever the test machine has free.
    serve({.installedBytes = "9007199254740991"});
    makeService();
    fetchFirst();
    service->start(kLocation);
    ASSERT_TRUE(settlesIn(InstallPhase::Error));
    EXPECT_EQ(model.current().code, "space-insufficient");
    EXPECT_TRUE(model.current().retryable);
    EXPECT_TRUE(lockIsFree(nativeLocation()));

    // Only the phases of the retry are wanted: it passes through Preparing and ends at the
    // location page with the manifest still held.
    phases.clear();
    ASSERT_TRUE(model.retry());
    ASSERT_TRUE(settlesIn(InstallPhase::Location));
    EXPECT_EQ(phases, (std::vector<InstallPhase>{InstallPhase::Preparing, InstallPhase::Location}));
    EXPECT_EQ(server.requestsTo(kFeedPath).size(), 1u) << "no second fetch";
    EXPECT_TRUE(service->manifest().has_value());
    EXPECT_TRUE(suggested.empty()) << "only foreign content asks for another location";
}

TEST_F(PreflightRunTest, ForeignContentMakesTheRetryProposeAUsableLocationNearby) {
    struct Case {
        const char* name;
        std::wstring location;
        std::vector<std::filesystem::path> foreignDirectories;  // relative to C:
        std::wstring proposal;
    };
    // The last component decides the proposal. A path that already ends in the product folder gets
    // a number, while any other folder gets the product folder below it. The spelling follows the
    // typed text: "c:/APPS//" becomes "C:\APPS", with an upper case drive letter, backslashes and
    // no trailing separator, but APPS stays although the disk has Apps.
    const std::vector<Case> cases = {
        {"the product folder itself holds foreign files",
         kLocation,
         {"Apps/Vantrell企业版"},
         L"C:\\Apps\\Vantrell企业版 (2)"},
        {"so does its first sibling",
         kLocation,
         {"Apps/Vantrell企业版", "Apps/Vantrell企业版 (2)"},
         L"C:\\Apps\\Vantrell企业版 (3)"},
        {"a folder of other things gets the product folder",
         L"C:\\Apps\\",
         {"Apps"},
         L"C:\\Apps\\Vantrell企业版"},
        {"the proposal keeps the letter case the user typed, not the disk's",
         L"c:/APPS//",
         {"Apps"},
         L"C:\\APPS\\Vantrell企业版"},
        {"a pasted location is proposed without its quotes and spaces",
         L" \"C:\\Apps\\\"\r\n",
         {"Apps"},
         L"C:\\Apps\\Vantrell企业版"},
    };
    serve();
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        std::filesystem::remove_all(prefix.driveC() / "Apps");
        for (const auto& directory : row.foreignDirectories) {
            // One file is enough to make a directory foreign; parents that are missing are created
            // with it.
            writeFile(prefix.driveC() / directory / "notes.txt", "not ours");
        }
        suggested.clear();
        makeService();
        service->start(row.location);
        ASSERT_TRUE(settlesIn(InstallPhase::Error));
        expectFailure("installed-unknown",
                      "安装目录已有内容，但缺少有效的产品安装记录。请选择空目录。", true);

        ASSERT_TRUE(model.retry());
        ASSERT_TRUE(settlesIn(InstallPhase::Location));
        // The whole list is compared, so the location must be suggested exactly once.
        EXPECT_EQ(suggested, std::vector<std::wstring>{row.proposal});
        // While the user chooses another location, the refused directory must not stay locked.
        EXPECT_FALSE(service->holdsLock());
    }
}

TEST_F(PreflightRunTest, AStartDuringTheBackgroundFetchRunsOnceTheManifestArrives) {
    // The slow answer keeps the fetch under way while start is called; with a fast one the test
    // could miss the overlap it is about.
    server.respondSlowly(kFeedPath, test_support::feedManifestBody(server), 64, 30ms);
    makeService();
    service->fetchManifest();
    service->start(kLocation);
    EXPECT_EQ(model.current().phase, InstallPhase::Fetching);
    EXPECT_TRUE(service->requestActive());
    ASSERT_TRUE(settlesIn(InstallPhase::PreflightReady));
    // Fetching appears once and comes from start: a fetch in the background publishes no phase of
    // its own.
    EXPECT_EQ(phases, (std::vector<InstallPhase>{InstallPhase::Fetching, InstallPhase::Preparing,
                                                 InstallPhase::PreflightReady}));
    EXPECT_EQ(server.requestsTo(kFeedPath).size(), 1u);
    EXPECT_EQ(stopped, 1) << "the fetch ended while the worker ran";
}

TEST_F(PreflightRunTest, AFailedBackgroundFetchIsShownAtOnceAndARetryFetchesAgain) {
    // Shortened from 15 seconds so that the stalled answer runs into the timeout quickly. It has
    // to be set before makeService passes the configuration to the service.
    config.fetch_timeout_ms = 300;
    server.stall(kFeedPath, "{", 4000);
    makeService();
    service->fetchManifest();
    ASSERT_TRUE(pump.runUntil([&] { return service->fetchFinished(); }, 30s));
    EXPECT_EQ(model.current().phase, InstallPhase::Location) << "nothing shown before a start";

    service->start(kLocation);
    // No events are pumped after start, so the stored failure of the fetch must be published by
    // start itself.
    expectFailure("network-timeout", "获取版本超时，请检查网络后重试。", true);

    // Replaces the stalled answer before the retry and sets the count of requests back to zero.
    server.reset();
    serve();
    ASSERT_TRUE(model.retry());
    EXPECT_EQ(model.current().phase, InstallPhase::Fetching);
    ASSERT_TRUE(settlesIn(InstallPhase::PreflightReady));
    EXPECT_EQ(server.requestsTo(kFeedPath).size(), 1u);
}

TEST_F(PreflightRunTest, CountsWhatTheCacheHoldsAndClearsACacheRootTheUserLeft) {
    serve();
    makeService();
    service->start(kLocation);
    ASSERT_TRUE(settlesIn(InstallPhase::PreflightReady));
    // Copying the shared pointer keeps this result alive when the model moves on to later runs.
    const auto first = model.current().preflightResult;
    ASSERT_TRUE(first);

    // Forty bytes of the installer already downloaded, resumable under a strong ETag.
    std::filesystem::path partial;
    {
        // The entry is made from the first result, so it lies where the next run will look for
        // this package. The block ends its life before that run begins.
        CacheEntry entry(*first, 0);
        ASSERT_FALSE(entry.prepare(nullptr));
        entry.write(TestHttpServer::bytesOfSize(40).data(), 40);
        entry.close();
        // The quotes belong to the value: a strong ETag is a quoted string without the W/ prefix.
        // It is set before saveRecord so that the record can carry it.
        entry.etag = "\"v1\"";
        entry.saveRecord();
        partial = entry.partialPath;
    }
    ASSERT_TRUE(std::filesystem::exists(partial));

    // The service still holds the lock in PreflightReady, where a plain start is ignored; this
    // call runs the preflight again.
    service->restartPreflight();
    ASSERT_TRUE(settlesIn(InstallPhase::PreflightReady));
    // 100 bytes in the package less the 40 already present.
    EXPECT_EQ(model.current().preflightResult->space.cache_bytes, 60u);

    // The user moves the cache elsewhere: the old root loses this target's entry.
    const std::filesystem::path moved = prefix.driveC() / "elsewhere" / "cache";
    service->setCacheDirectory(moved);
    service->restartPreflight();
    ASSERT_TRUE(settlesIn(InstallPhase::PreflightReady));
    const auto last = model.current().preflightResult;
    EXPECT_EQ(last->target.cache_dir, std::filesystem::weakly_canonical(moved));
    // The 40 bytes are not carried over to the new root, so the full size is needed again.
    EXPECT_EQ(last->space.cache_bytes, 100u);
    EXPECT_FALSE(std::filesystem::exists(partial));
}

}  // namespace
}  // namespace installer
