/*
 * Runs the download service against a local artifact host that misbehaves on demand, and checks
 * whether it resumes, starts over, retries or gives up. Each table row clears the faults and the
 * cache, switches on one fault and runs a new service to its end. The outcome is then read from
 * the model, the server's recorded requests and the cache files. A CacheEntry built from the same
 * release as the run gives the paths of those files, so one release result serves all rows of a
 * table.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "cache_test_fixture.h"
#include "download/download_service.h"
#include "foundation/status_model.h"
#include "release_server.h"
#include "support/refusing_port.h"
#include "support/wx_event_pump.h"

namespace installer::cache_test {
namespace {

using namespace std::chrono_literals;
namespace rs = release_server;
using Kind = rs::Fault::Kind;

// The download service in the test entry against the release server's artifact host, one
// 200000-byte installer, with faults switched on per case.
class DownloadServiceFaultsTest : public CacheTest {
  protected:
    DownloadServiceFaultsTest() {
        writeFile(artifactPath, text);
        rs::ReleasePackage package;
        package.files = {rs::describeFile(artifactPath, "installer")};
        rs::ServerOptions options;
        // Artifact requests need no signed URL here, so the service loads straight from the
        // release's URL and apiBase is left unset.
        options.requireSignature = false;
        server = std::make_unique<rs::ReleaseServer>(std::move(package), options);
        config.testEntry = true;
        config.stallTimeoutMs = 400;
        config.retryBaseDelayMs = 50;
        // Collects the text of each retry wait. The list grows over several runs, so a test that
        // compares it must clear it before each one.
        model.onChanged = [this] {
            if (model.current().phase == InstallPhase::RetryWaiting) {
                waitMessages.push_back(model.current().message);
            }
        };
    }

    PreflightResult release() {
        PreflightResult result = CacheTest::release(installDirectory, kManifest, {text});
        result.package.files[0].url = server->artifactUrl(artifactName);
        result.package.files[0].name = artifactName;
        // The list holds a copy of the package, so the URL and name have to be set before this
        // line.
        result.packages = {result.package};
        return result;
    }

    // `bytes` of the file already on disk under the server's current ETag.
    void cachePartial(const PreflightResult& result, std::size_t bytes) {
        // Builds the state an interrupted download leaves behind. It uses the same release and
        // index 0 as the later run, so the service finds this entry as its own.
        CacheEntry entry(result, 0);
        ASSERT_FALSE(entry.prepare(nullptr));
        // The ETag is the quoted SHA-256 of the content. The service sends it back as If-Match
        // when it resumes, which ties the stored bytes to this version of the file.
        entry.etag = "\"" + sha256Hex(text) + "\"";
        entry.saveRecord();
        entry.write(text.data(), bytes);
        // Closed before the service runs, so the bytes are on disk and the file is no longer held
        // open here.
        entry.close();
    }

    // The stop flag is local, so this can be called once per row without a reset. A failed
    // assertion leaves only this function, and the checks of the caller still run.
    void run(const PreflightResult& result) {
        DownloadService service(&model, config);
        bool stopped = false;
        service.onStopped = [&] { stopped = true; };
        service.start(std::make_shared<const PreflightResult>(result));
        ASSERT_TRUE(pump.runUntil([&] { return stopped; }, 60s));
    }

    // Includes the requests that were answered with a fault, so its size is the number of tries.
    std::vector<rs::RecordedRequest> artifactRequests() const {
        return server->requestsAt(rs::Endpoint::Artifact);
    }

    static constexpr const char* artifactName = "Vantrell-Setup-1.0.0.exe";
    const std::string text = content(200000, 7);
    const fs::path artifactPath = prefix.prefix() / "release" / artifactName;
    std::unique_ptr<rs::ReleaseServer> server;
    test_support::WxEventPump pump;
    StatusModel model;
    DownloadConfig config;
    std::vector<std::wstring> waitMessages;
};

// Each row starts with 1000 cached bytes, so the first request is a resume and gets the faulty
// answer. The fault is used up by then, and the second request loads all 200000 bytes.
TEST_F(DownloadServiceFaultsTest, AResumeThatTheServerAnswersWronglyRestartsFromZero) {
    struct Case {
        const char* name;
        rs::Fault fault;
        const char* code;
    };
    const std::vector<Case> cases = {
        {"412", rs::Fault::answer(412), "download-range"},
        {"416", rs::Fault::answer(416), "download-range"},
        {"range start", rs::Fault::of(Kind::WrongRangeStart), "download-range"},
        {"range end", rs::Fault::of(Kind::WrongRangeEnd), "download-range"},
        {"range total", rs::Fault::of(Kind::WrongRangeTotal), "download-range"},
        {"range total *", rs::Fault::of(Kind::UnknownRangeTotal), "download-range"},
        {"changed ETag", rs::Fault::of(Kind::ChangedETag), "download-identity"},
    };
    const PreflightResult result = release();
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        // The check for exactly two requests in each row relies on this call dropping the requests
        // of the row before.
        server->clearFaults();
        waitMessages.clear();
        fs::remove_all(cacheRoot / "downloads-v1");
        // Has to follow the removal of the cache directory, which would otherwise take the partial
        // file with it.
        cachePartial(result, 1000);
        server->inject(rs::Endpoint::Artifact, row.fault);
        run(result);

        EXPECT_EQ(model.current().phase, InstallPhase::DownloadReady) << model.current().code;
        const auto requests = artifactRequests();
        // An assertion, because the lines below index both requests.
        ASSERT_EQ(requests.size(), 2u);
        EXPECT_EQ(requests[0].header("Range"), "bytes=1000-");
        EXPECT_EQ(requests[0].header("If-Match"), "\"" + sha256Hex(text) + "\"");
        // The partial was discarded: the retry after the back-off asks for the whole file.
        EXPECT_FALSE(requests[1].hasHeader("Range"));
        // With the partial file gone there is no stored version left to match.
        EXPECT_FALSE(requests[1].hasHeader("If-Match"));
        // Starting over uses up one of the three attempts, which is why the message says 2/3.
        EXPECT_EQ(waitMessages, std::vector<std::wstring>{L"连接中断，正在重试（2/3）..."});
        // The entry is built only for its path; the content shows that none of the wrong answer
        // ended up in the file.
        EXPECT_EQ(readFile(CacheEntry(result, 0).payloadPath), text);
    }
}

// The request count tells the kinds apart: 1 means the fault is final at once, as for a redirect
// or a 410, and 3 means all attempts were spent, as for a 503.
TEST_F(DownloadServiceFaultsTest, EndsEachFaultTheWayItsKindDemands) {
    struct Case {
        const char* name;
        rs::Fault fault;
        const char* code;  // nullptr: the download ends verified
        std::size_t requests;
        // Whether the cache record survives a failed download. Too many bytes spoil what was
        // stored, so that row expects the record to be gone.
        bool partialKept;
    };
    // Lasting faults also hit the retries, so a row with one request shows that no retry was made.
    // The drops have a fixed count instead: two drops after 5000 bytes leave the third request to
    // finish the file.
    const int every = rs::Fault::kEveryRequest;
    const std::vector<Case> cases = {
        {"more bytes than declared", rs::Fault::of(Kind::ExtraBytes, 10, every), "download-size", 3,
         false},
        {"gzip", rs::Fault::of(Kind::Gzip, 0, every), "download-encoding", 1, true},
        {"redirect", rs::Fault::redirect("/elsewhere", every), "download-redirect", 1, true},
        {"514", rs::Fault::answer(514, {}, {}, every), "download-limited", 1, true},
        {"503", rs::Fault::answer(503, {{"Retry-After", "1"}}, {}, every), "download-http", 3,
         true},
        {"410", rs::Fault::answer(410, {}, {}, every), "download-missing", 1, true},
        {"dropped twice", rs::Fault::of(Kind::DropAfter, 5000, 2), nullptr, 3, true},
        {"chunked and dropped", rs::Fault::of(Kind::DropAfterChunked, 5000, 1), nullptr, 2, true},
        {"weak ETag", rs::Fault::of(Kind::WeakETag), nullptr, 1, true},
    };
    const PreflightResult result = release();
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        server->clearFaults();
        // Without this, a file verified by an earlier row could meet the next fault already
        // complete.
        fs::remove_all(cacheRoot / "downloads-v1");
        server->inject(rs::Endpoint::Artifact, row.fault);
        run(result);

        EXPECT_EQ(artifactRequests().size(), row.requests);
        const CacheEntry entry(result, 0);
        if (row.code == nullptr) {
            EXPECT_EQ(model.current().phase, InstallPhase::DownloadReady);
            EXPECT_EQ(readFile(entry.payloadPath), text);
        } else {
            EXPECT_EQ(model.current().phase, InstallPhase::Error);
            EXPECT_EQ(model.current().code, row.code);
            // The record file stands for the whole entry here; verified rows are judged by the
            // payload instead.
            EXPECT_EQ(fs::exists(entry.recordPath), row.partialKept);
        }
    }
}

TEST_F(DownloadServiceFaultsTest, AConnectionThatFailsToConnectSaysSo) {
    // Lives until the end of the test, so the port stays reserved for refusing through all three
    // attempts.
    const test_support::RefusingPort refusing;
    PreflightResult stopped = release();
    // Only the address changes; name, size and hash stay those of the real artifact, so the
    // connection is the one thing that can fail.
    stopped.package.files[0].url =
        "http://127.0.0.1:" + std::to_string(refusing.port()) + "/artifacts/1.0.0/" + artifactName;
    run(stopped);
    EXPECT_EQ(model.current().phase, InstallPhase::Error);
    EXPECT_EQ(model.current().code, "download-network");
    EXPECT_EQ(model.current().message, L"无法连接下载服务器，请检查网络。");
    // Two waits between three attempts: a refused connection is retried like a dropped one before
    // it becomes an error.
    EXPECT_EQ(waitMessages.size(), 2u);
}

}  // namespace
}  // namespace installer::cache_test
