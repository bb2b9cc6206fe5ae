/*
 * Runs a download service against a local HTTP server and checks three things after each scenario:
 * the state in the model, the requests the server recorded and the files left in the cache. A test
 * builds a manifest with served, registers the answers with host or a route of its own, and
 * creates a service whose callbacks write into the fixture. Then run starts the service and pumps
 * events until onStopped raises the stop count. Tests about resuming or hashing first put a
 * partial file in the cache through CacheEntry, closing it before the service starts. The server
 * object is shared between tests, so its recorded requests have to be reset before they are
 * counted.
 */
#include <gtest/gtest.h>
#include <httplib.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "cache_test_fixture.h"
#include "download/download_service.h"
#include "foundation/status_model.h"
#include "support/test_http_server.h"
#include "support/wx_event_pump.h"

namespace installer::cache_test {
namespace {

using namespace std::chrono_literals;
using test_support::TestHttpServer;

// The download service in the test entry (no authorizer: the manifest URLs are fetched
// directly) against the local HTTP server, with short stall and back-off times.
class DownloadServiceTest : public CacheTest {
  protected:
    // A test that needs other times changes config after this and before makeService, which passes
    // config to the service's constructor.
    void SetUp() override {
        server.reset();
        config.testEntry = true;
        config.stallTimeoutMs = 400;
        config.retryBaseDelayMs = 50;
        // One entry is added per notification, not per change of phase, so the exact waitMessages
        // lists below also demand that each wait is announced once.
        model.onChanged = [this] {
            const StatusSnapshot& now = model.current();
            phases.push_back(now.phase);
            if (now.phase == InstallPhase::RetryWaiting) {
                waitMessages.push_back(now.message);
            }
            // The hook runs inside the notification, so a test can call back into the service at
            // the very moment a phase is reported.
            if (onSnapshot) {
                onSnapshot(now);
            }
        };
    }

    // Builds the release for the given contents, then points each file's URL at the local server.
    PreflightResult served(const std::vector<std::string>& contents) {
        PreflightResult result = release(installDirectory, kManifest, contents);
        for (ManifestFile& file : result.package.files) {
            file.url = server.url("/artifacts/" + file.name);
        }
        // packages holds its own copy, so it is filled after the URLs are set. A test that edits
        // package later has to assign packages again.
        result.packages = {result.package};
        return result;
    }

    static std::string pathOf(const ManifestFile& file) {
        return file.url.substr(file.url.find("/artifacts/"));
    }

    // An artifact host for `content` under the strong ETag `etag`: "If-Match" of another copy
    // gives 412, "Range" gives 206 with the exact Content-Range; the first `dropAfter` requests
    // (when non-zero) send `dropAt` bytes of their body and then drop the connection.
    void host(const ManifestFile& file, std::string content, std::string etag, int dropRequests = 0,
              std::size_t dropAt = 0) {
        // The handler outlives this call and may run on server threads, so the count is atomic and
        // on the heap. A request refused with 412 returns before the count and uses up no drop.
        auto served = std::make_shared<std::atomic<int>>(0);
        server.route(pathOf(file), [=](const httplib::Request& request,
                                       httplib::Response& response) {
            response.set_header("ETag", etag);
            if (request.has_header("If-Match") && request.get_header_value("If-Match") != etag) {
                response.status = 412;
                return;
            }
            response.status = request.ranges.empty() ? 200 : 206;
            if (served->fetch_add(1) < dropRequests) {
                // The full size is declared although the body ends early, so the client can tell
                // that bytes are missing.
                response.set_content_provider(
                    content.size(), "application/octet-stream",
                    [content, dropAt](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                        // With dropAt 100000 the call at offset 0 writes 100000 bytes, and the
                        // next call, at offset 100000, returns false, which aborts the connection.
                        // dropAt must not exceed the content size, because the write reads that
                        // many bytes from it.
                        if (offset < dropAt) {
                            return sink.write(content.data() + offset, dropAt - offset);
                        }
                        return false;
                    });
                return;
            }
            // The whole content is handed over even for a 206; httplib cuts out the requested
            // range.
            response.set_content(content, "application/octet-stream");
        });
    }

    // The callbacks capture the fixture and the service holds a pointer to its model, so the
    // service must not outlive the test.
    std::unique_ptr<DownloadService> makeService() {
        auto service = std::make_unique<DownloadService>(&model, config);
        service->onStopped = [this] { ++stopped; };
        service->onCompleted = [this](std::shared_ptr<const DownloadResult> result) {
            completed = std::move(result);
        };
        return service;
    }

    // Runs until the service stops.
    void run(DownloadService& service, const PreflightResult& result) {
        // Waiting for a rise above the earlier count, not for a fixed number, lets one test call
        // run several times.
        const int before = stopped;
        service.start(std::make_shared<const PreflightResult>(result));
        // A failed ASSERT here leaves only this helper; the calling test carries on with its own
        // checks.
        ASSERT_TRUE(pump.runUntil([&] { return stopped > before; }, 60s));
        EXPECT_FALSE(service.running());
    }

    test_support::WxEventPump pump;
    TestHttpServer& server = TestHttpServer::shared();
    StatusModel model;
    DownloadConfig config;
    std::vector<InstallPhase> phases;
    std::vector<std::wstring> waitMessages;
    std::function<void(const StatusSnapshot&)> onSnapshot;
    // Keeps the last delivered result until a test clears it; run does not reset it.
    std::shared_ptr<const DownloadResult> completed;
    // Counts onStopped calls. Retries within one run do not add to it.
    int stopped = 0;
};

TEST_F(DownloadServiceTest, DownloadsEveryFileAndASecondRunRequestsNothing) {
    const PreflightResult result = served(defaultContents);
    host(result.package.files[0], defaultContents[0], "\"one\"");
    host(result.package.files[1], defaultContents[1], "\"two\"");
    auto service = makeService();
    run(*service, result);

    EXPECT_EQ(model.current().phase, InstallPhase::DownloadReady);
    EXPECT_EQ(model.current().message, L"安装包已下载并通过大小和 SHA-256 校验。");
    EXPECT_DOUBLE_EQ(model.current().progress, 0.8);
    ASSERT_TRUE(completed);
    // Compares pointers: the model and the callback must share the same result object, not merely
    // equal ones.
    EXPECT_EQ(model.current().downloadResult, completed);
    ASSERT_EQ(completed->payloadPaths.size(), 2u);
    // payloadPaths follows the order of the manifest's files, so one index serves both.
    for (std::size_t i = 0; i < 2; ++i) {
        EXPECT_EQ(readFile(completed->payloadPaths[i]), defaultContents[i]);
    }
    const std::vector<test_support::RecordedRequest> requests = server.requests();
    ASSERT_EQ(requests.size(), 2u);
    for (const test_support::RecordedRequest& request : requests) {
        // A fresh download asks for the whole file, unencoded, and nothing else.
        EXPECT_EQ(request.method, "GET");
        EXPECT_EQ(request.header("Accept-Encoding"), "identity");
        EXPECT_FALSE(request.hasHeader("Range"));
        EXPECT_FALSE(request.hasHeader("If-Match"));
    }

    // Requests, result and phases of the first run are dropped, so the checks below see the second
    // run alone. The cache stays, and it is what makes the new service's run free of requests.
    server.reset();
    completed.reset();
    phases.clear();
    auto again = makeService();
    run(*again, result);
    EXPECT_EQ(model.current().phase, InstallPhase::DownloadReady);
    ASSERT_TRUE(completed);
    EXPECT_EQ(completed->payloadPaths.size(), 2u);
    EXPECT_TRUE(server.requests().empty());
    EXPECT_EQ(std::count(phases.begin(), phases.end(), InstallPhase::Downloading), 0);
}

// The first answer breaks off after 100000 bytes, so the second request must start at exactly that
// offset and name the copy those bytes came from.
TEST_F(DownloadServiceTest, ADroppedConnectionResumesWithRangeAndIfMatch) {
    const PreflightResult result = served({defaultContents[0]});
    const ManifestFile& file = result.package.files[0];
    host(file, defaultContents[0], "\"copy\"", 1, 100000);
    auto service = makeService();
    run(*service, result);

    EXPECT_EQ(model.current().phase, InstallPhase::DownloadReady);
    ASSERT_TRUE(completed);
    EXPECT_EQ(readFile(completed->payloadPaths.at(0)), defaultContents[0]);
    const auto requests = server.requestsTo(pathOf(file));
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_FALSE(requests[0].hasHeader("Range"));
    EXPECT_EQ(requests[1].header("Range"), "bytes=100000-");
    EXPECT_EQ(requests[1].header("If-Match"), "\"copy\"");
    ASSERT_EQ(waitMessages.size(), 1u);
    // The message names the attempt about to start, out of three: after the first failure it says
    // 2/3.
    EXPECT_EQ(waitMessages[0], L"连接中断，正在重试（2/3）...");
}

TEST_F(DownloadServiceTest, ARefusedOrChangedCopyRestartsFromZeroAfterTheBackOff) {
    // The cache holds 1000 bytes of copy "old"; the server now has copy "new".
    struct Case {
        const char* name;
        bool ifMatchHonoured;  // false: the server ignores If-Match and sends the range anyway
    };
    for (const Case& row : {Case{"412 for If-Match", true}, Case{"206 of another ETag", false}}) {
        SCOPED_TRACE(row.name);
        server.reset();
        waitMessages.clear();
        const PreflightResult result = served({defaultContents[1]});
        const ManifestFile& file = result.package.files[0];
        {
            // The ETag is set before saveRecord so that the record names copy "old". prepare
            // returning false means that no finished payload is present, and the entry is closed
            // before the service opens the same files.
            CacheEntry entry(result, 0);
            ASSERT_FALSE(entry.prepare(nullptr));
            entry.etag = "\"old\"";
            entry.saveRecord();
            // These bytes are a true prefix of the new content, so the final file would look right
            // even after a wrong resume. The missing Range on the second request is what proves
            // the restart.
            entry.write(defaultContents[1].data(), 1000);
            entry.close();
        }
        if (row.ifMatchHonoured) {
            host(file, defaultContents[1], "\"new\"");
        } else {
            // Without an If-Match check the first request gets a 206 with ETag "new", which the
            // service has to compare with its record before using the bytes.
            server.route(pathOf(file),
                         [&](const httplib::Request& request, httplib::Response& response) {
                             response.set_header("ETag", "\"new\"");
                             response.status = request.ranges.empty() ? 200 : 206;
                             response.set_content(defaultContents[1], "application/octet-stream");
                         });
        }
        auto service = makeService();
        run(*service, result);

        EXPECT_EQ(model.current().phase, InstallPhase::DownloadReady);
        ASSERT_TRUE(completed);
        EXPECT_EQ(readFile(completed->payloadPaths.at(0)), defaultContents[1]);
        const auto requests = server.requestsTo(pathOf(file));
        ASSERT_EQ(requests.size(), 2u);
        EXPECT_EQ(requests[0].header("Range"), "bytes=1000-");
        EXPECT_EQ(requests[0].header("If-Match"), "\"old\"");
        EXPECT_FALSE(requests[1].hasHeader("Range"));
        EXPECT_FALSE(requests[1].hasHeader("If-Match"));
        EXPECT_EQ(waitMessages, std::vector<std::wstring>{L"连接中断，正在重试（2/3）..."});
        // Both cases use the same content. A payload left by the first would satisfy the second
        // without a request.
        std::filesystem::remove_all(cacheRoot / "downloads-v1");
    }
}

// Ten bytes arrive and then nothing, until the 400 ms stall timeout ends the attempt. Three
// attempts have two waits between them, hence three requests but two messages.
TEST_F(DownloadServiceTest, AStalledConnectionIsRetriedTwiceThenFails) {
    const PreflightResult result = served({defaultContents[1]});
    server.stall(pathOf(result.package.files[0]), defaultContents[1].substr(0, 10), 5000);
    auto service = makeService();
    run(*service, result);

    EXPECT_EQ(server.requests().size(), 3u);
    EXPECT_EQ(waitMessages, (std::vector<std::wstring>{L"连接中断，正在重试（2/3）...",
                                                       L"连接中断，正在重试（3/3）..."}));
    const StatusSnapshot& last = model.current();
    EXPECT_EQ(last.phase, InstallPhase::Error);
    EXPECT_EQ(last.code, "download-timeout");
    EXPECT_EQ(last.message, L"下载连接超时，请检查网络。");
    EXPECT_TRUE(last.retryable);
    EXPECT_EQ(last.progress, -1.0);
    EXPECT_EQ(stopped, 1);
    // The bytes that did arrive stay on disk (without an ETag the next run cannot resume them).
    CacheEntry entry(result, 0);
    // Three attempts received ten bytes each, yet the file holds 10 and not 30: without an ETag
    // each attempt starts the partial again from zero.
    EXPECT_EQ(fs::file_size(entry.partialPath), 10u);
}

TEST_F(DownloadServiceTest, MoreBytesThanDeclaredFailWithDownloadSizeAndDiscardThePartial) {
    const PreflightResult result = served({defaultContents[1]});
    const std::string longer = defaultContents[1] + "extra";
    server.route(pathOf(result.package.files[0]), [longer](const httplib::Request&,
                                                           httplib::Response& response) {
        // Chunked: no Content-Length tells the program in advance.
        response.set_chunked_content_provider(
            "application/octet-stream", [longer](std::size_t offset, httplib::DataSink& sink) {
                // The body goes out whole at offset 0, five bytes longer than the manifest
                // declares, and done ends the chunked stream.
                if (offset == 0) {
                    sink.write(longer.data(), longer.size());
                }
                sink.done();
                return true;
            });
    });
    auto service = makeService();
    run(*service, result);

    EXPECT_EQ(model.current().phase, InstallPhase::Error);
    EXPECT_EQ(model.current().code, "download-size");
    // A size error is retried like a lost connection; the error is reported after the third
    // attempt.
    EXPECT_EQ(server.requests().size(), 3u);
    // The entry is built just to learn the paths. With the partial and its record both gone, a
    // later run has nothing to resume.
    CacheEntry entry(result, 0);
    EXPECT_FALSE(fs::exists(entry.partialPath));
    EXPECT_FALSE(fs::exists(entry.recordPath));
}

// The retryable flag in the model is separate from automatic retries: 404 sets it to true, yet one
// request is made, as for the others. The 302 is reported as an error and not followed.
TEST_F(DownloadServiceTest, FailuresThatARetryCannotMendAreNotRetried) {
    struct Case {
        int status;
        const char* code;
        bool retryable;
    };
    for (const Case& row :
         {Case{403, "download-forbidden", false}, Case{302, "download-redirect", false},
          Case{404, "download-missing", true}}) {
        SCOPED_TRACE(row.status);
        server.reset();
        const PreflightResult result = served({defaultContents[1]});
        server.respond(pathOf(result.package.files[0]), row.status, "no");
        auto service = makeService();
        run(*service, result);
        EXPECT_EQ(model.current().phase, InstallPhase::Error);
        EXPECT_EQ(model.current().code, row.code);
        EXPECT_EQ(model.current().retryable, row.retryable);
        EXPECT_EQ(server.requests().size(), 1u);
    }
}

TEST_F(DownloadServiceTest, ProgressCountsVerifiedFilesAndTheBytesOfTheCurrentOne) {
    // 2000 bytes in all: the first 1000 verified in the cache, 500 of the second on disk.
    const PreflightResult result = served({content(1000, 1), content(1000, 2)});
    {
        CacheEntry first(result, 0);
        download(first, content(1000, 1), "\"a\"");
        CacheEntry second(result, 1);
        ASSERT_FALSE(second.prepare(nullptr));
        second.etag = "\"b\"";
        second.saveRecord();
        second.write(content(1000, 2).data(), 500);
        second.close();
    }
    // The long timeout keeps the held response from turning into a retry while the snapshot is
    // checked.
    config.stallTimeoutMs = 60000;
    server.stall(pathOf(result.package.files[1]), "", 1000);
    auto service = makeService();
    service->start(std::make_shared<const PreflightResult>(result));
    ASSERT_TRUE(pump.runUntil(
        [&] {
            // The byte count can reach 1000 + 500 = 1500 from the cache alone, before the request
            // arrives, so the wait also demands the recorded request.
            return model.current().phase == InstallPhase::Downloading &&
                   model.current().downloadedBytes == 1500 && server.requests().size() == 1;
        },
        30s));
    const StatusSnapshot& now = model.current();
    EXPECT_EQ(now.totalBytes, 2000u);
    // 1500 of 2000 bytes is 0.75, but the expected value is 0.585: the download fills only a part
    // of the overall progress range.
    EXPECT_NEAR(now.progress, 0.585, 1e-12);
    EXPECT_EQ(server.requests().at(0).header("Range"), "bytes=500-");
    EXPECT_EQ(server.requests().at(0).header("If-Match"), "\"b\"");

    // Cancel while downloading.
    service->cancel();
    // Cancelling an active transfer finishes later, through the event loop, so the test has to
    // pump before it checks the state.
    ASSERT_TRUE(pump.runUntil([&] { return stopped == 1; }, 30s));
    EXPECT_EQ(model.current().phase, InstallPhase::Cancelled);
    EXPECT_FALSE(service->running());
    CacheEntry second(result, 1);
    // Cancelling keeps the partial, so a later run can go on from byte 500.
    EXPECT_EQ(second.cachedBytes(), 500u);
}

TEST_F(DownloadServiceTest, CancelEndsEveryStateWithCancelled) {
    const PreflightResult result = served({defaultContents[1]});
    server.respond(pathOf(result.package.files[0]), 503, "busy");

    // While waiting for a retry: at once, without another request.
    config.retryBaseDelayMs = 600000;
    auto waiting = makeService();
    waiting->start(std::make_shared<const PreflightResult>(result));
    ASSERT_TRUE(
        pump.runUntil([&] { return model.current().phase == InstallPhase::RetryWaiting; }, 30s));
    waiting->cancel();
    // Checked without pumping: in this state cancel takes effect before it returns.
    EXPECT_EQ(model.current().phase, InstallPhase::Cancelled);
    EXPECT_EQ(stopped, 1);
    EXPECT_FALSE(waiting->running());
    EXPECT_EQ(server.requests().size(), 1u);

    // Not running: Cancelled with zero byte counts and progress -1.
    waiting->cancel();
    // Cancelling an idle service still reports a stop, so a caller that waits for onStopped is not
    // left hanging.
    EXPECT_EQ(stopped, 2);
    EXPECT_EQ(model.current().phase, InstallPhase::Cancelled);
    EXPECT_EQ(model.current().downloadedBytes, 0u);
    EXPECT_EQ(model.current().totalBytes, 0u);
    EXPECT_EQ(model.current().progress, -1.0);
}

TEST_F(DownloadServiceTest, CancelWhileHashingStopsTheWorker) {
    // A complete 1 GiB partial (sparse, so it costs no disk): preparing it hashes it.
    PreflightResult result = served({"x"});
    // 1u << 30 is 1073741824 bytes. The size is changed before the CacheEntry is built, because
    // entry.bytes sets the length of the partial below.
    result.package.files[0].bytes = 1u << 30;
    result.packages = {result.package};
    {
        CacheEntry entry(result, 0);
        ASSERT_FALSE(entry.prepare(nullptr));
        entry.close();
        // resize_file needs an existing file, so prepare has to run first.
        fs::resize_file(entry.partialPath, entry.bytes);
    }
    auto service = makeService();
    onSnapshot = [&](const StatusSnapshot& now) {
        // The running check keeps the hook from cancelling again if Verifying is reported once the
        // service has stopped.
        if (now.phase == InstallPhase::Verifying && service->running()) {
            service->cancel();
        }
    };
    run(*service, result);
    // The hook refers to locals of this test, so it is removed before they go out of scope.
    onSnapshot = nullptr;
    EXPECT_EQ(model.current().phase, InstallPhase::Cancelled);
    // A partial of full length goes straight to hashing, so the server is never asked.
    EXPECT_TRUE(server.requests().empty());
    // Hashing stopped before the move: the complete partial is still there, not yet the payload.
    CacheEntry entry(result, 0);
    EXPECT_TRUE(fs::exists(entry.partialPath));
    EXPECT_FALSE(fs::exists(entry.payloadPath));
}

}  // namespace
}  // namespace installer::cache_test
