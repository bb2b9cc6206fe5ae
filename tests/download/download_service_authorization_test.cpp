/*
 * Runs the download service against a local release server and checks when it asks for a signed
 * URL, when it reuses one and when it gives up. The constructor publishes one file on the server
 * and points the service's configuration at it, and release() describes that same file to the
 * service. A run pumps events until onStopped fires; the tests then read the end state from the
 * model, the retry messages collected on the way and the requests the server recorded. A test that
 * runs twice must reset the stop count, the messages and the cache directory in between.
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
#include "support/wx_event_pump.h"

namespace installer::cache_test {
namespace {

using namespace std::chrono_literals;
namespace rs = release_server;
using Kind = rs::Fault::Kind;

// The download service with its authorizer against the release server: every artifact request
// needs a signed URL from the authorization API.
class DownloadServiceAuthorizationTest : public CacheTest {
  protected:
    // The order matters: the artifact is on disk before describeFile gets its path, and the server
    // exists before apiBase is read from it.
    DownloadServiceAuthorizationTest() {
        writeFile(artifactPath, text);
        rs::ReleasePackage package;
        package.files = {rs::describeFile(artifactPath, "installer")};
        server = std::make_unique<rs::ReleaseServer>(std::move(package));
        config.testEntry = true;
        config.apiBase = server->apiBase();
        config.stallTimeoutMs = 400;
        // With a back-off that starts at 50 ms, the retries stay far inside the 60 s that run()
        // allows.
        config.retryBaseDelayMs = 50;
        // Each notification in RetryWaiting adds one entry, so two equal waits appear twice and
        // the tests can compare the whole list.
        model.onChanged = [this] {
            if (model.current().phase == InstallPhase::RetryWaiting) {
                waitMessages.push_back(model.current().message);
            }
        };
    }

    // The release exactly as the server announces it, so the authorization API accepts it.
    PreflightResult release() const {
        PreflightResult result =
            CacheTest::release(installDirectory, server->manifestText(), {text});
        const rs::ReleaseInfo& info = server->package().info;
        result.version = info.version;
        result.package.files[0].name = artifactName;
        result.package.files[0].url = server->artifactUrl(artifactName);
        // Copied last, because packages would otherwise keep the name and URL from before the
        // edits above.
        result.packages = {result.package};
        return result;
    }

    // The handler is set before the start, so a stop that comes early is still counted.
    void start(DownloadService& service) {
        service.onStopped = [this] { ++stopped; };
        service.start(std::make_shared<const PreflightResult>(release()));
    }
    // The service lives only for this call, while the model, the messages and the stop count
    // outlive it for the checks. The wait ends on stopped > 0, so a second run in the same test
    // needs the count back at 0 or it would not wait at all.
    void run() {
        DownloadService service(&model, config);
        start(service);
        ASSERT_TRUE(pump.runUntil([&] { return stopped > 0; }, 60s));
    }

    // Requests answered with 429 or 502 count as well, so this is the number of tries, not of
    // grants.
    std::size_t authorizations() const {
        return server->requestsAt(rs::Endpoint::Authorization).size();
    }
    std::size_t artifactRequests() const {
        return server->requestsAt(rs::Endpoint::Artifact).size();
    }

    static constexpr const char* artifactName = "Vantrell-Setup-1.0.0.exe";
    const std::string text = content(150000, 9);
    const fs::path artifactPath = prefix.prefix() / "release" / artifactName;
    std::unique_ptr<rs::ReleaseServer> server;
    test_support::WxEventPump pump;
    StatusModel model;
    DownloadConfig config;
    std::vector<std::wstring> waitMessages;
    int stopped = 0;
};

// The connection drops after 4000 bytes. The retry goes on at byte 4000 with the same signed
// query, so two artifact requests share one authorization.
TEST_F(DownloadServiceAuthorizationTest, ARetryReusesAFreshGrant) {
    server->inject(rs::Endpoint::Artifact, rs::Fault::of(Kind::DropAfter, 4000));
    run();
    EXPECT_EQ(model.current().phase, InstallPhase::DownloadReady) << model.current().code;
    EXPECT_EQ(authorizations(), 1u);
    EXPECT_EQ(artifactRequests(), 2u);
    const auto requests = server->requestsAt(rs::Endpoint::Artifact);
    // Checked first, since two missing signatures would also compare equal in the next
    // expectation.
    EXPECT_FALSE(requests[0].query.empty());
    EXPECT_EQ(requests[1].query, requests[0].query);
    EXPECT_EQ(requests[1].header("Range"), "bytes=4000-");
}

TEST_F(DownloadServiceAuthorizationTest, AGrantAboutToExpireIsNotReused) {
    // 30 s of lifetime leave no margin: the retry asks for a new signed URL.
    server->setGrantTtlSeconds(30);
    server->inject(rs::Endpoint::Artifact, rs::Fault::of(Kind::DropAfter, 4000));
    run();
    EXPECT_EQ(model.current().phase, InstallPhase::DownloadReady) << model.current().code;
    // One authorization for the first request and one for the retry after the drop.
    EXPECT_EQ(authorizations(), 2u);
}

// After one 403 the second signed URL delivers the file; after two the second refusal is final.
// Both rows cost two authorizations and two artifact requests, and only the outcome differs.
TEST_F(DownloadServiceAuthorizationTest, AForbiddenUrlGetsOneFreshAuthorization) {
    struct Case {
        int forbidden;     // 403 answers in a row
        const char* code;  // nullptr: verified
    };
    for (const Case& row : {Case{1, nullptr}, Case{2, "download-forbidden"}}) {
        SCOPED_TRACE(row.forbidden);
        // The counts expected below are those of one row, so they rely on this call emptying the
        // server's request log too.
        server->clearFaults();
        stopped = 0;
        waitMessages.clear();
        // The first row ends with a verified file in the cache, which must not be there when the
        // second row starts.
        fs::remove_all(cacheRoot / "downloads-v1");
        server->inject(rs::Endpoint::Artifact, rs::Fault::answer(403, {}, {}, row.forbidden));
        run();
        EXPECT_EQ(authorizations(), 2u);
        EXPECT_EQ(artifactRequests(), 2u);
        // The new authorization follows without a RetryWaiting phase, so the user sees no retry
        // message.
        EXPECT_TRUE(waitMessages.empty());
        if (row.code == nullptr) {
            EXPECT_EQ(model.current().phase, InstallPhase::DownloadReady);
        } else {
            EXPECT_EQ(model.current().phase, InstallPhase::Error);
            EXPECT_EQ(model.current().code, row.code);
            EXPECT_EQ(model.current().message, L"下载地址已失效或被拒绝，请重新运行安装器。");
            EXPECT_FALSE(model.current().retryable);
        }
    }
}

TEST_F(DownloadServiceAuthorizationTest, RateLimitsAreWaitedOutWithinTheBudget) {
    // Two waits of 1 s, then a grant: no attempt is used up.
    server->inject(rs::Endpoint::Authorization, rs::Fault::retryAfter(429, "1", 2));
    run();
    EXPECT_EQ(model.current().phase, InstallPhase::DownloadReady) << model.current().code;
    EXPECT_EQ(authorizations(), 3u);
    // Neither message carries a try number such as 2/3, unlike the waits after a gateway failure.
    EXPECT_EQ(waitMessages, (std::vector<std::wstring>{L"下载请求较多，1 秒后重新申请...",
                                                       L"下载请求较多，1 秒后重新申请..."}));

    // A wait beyond the 60 s budget is not made.
    server->clearFaults();
    stopped = 0;
    waitMessages.clear();
    fs::remove_all(cacheRoot / "downloads-v1");
    // 61 s is one second over the budget, so the first 429 already ends the run: one authorization
    // and no wait message.
    server->inject(rs::Endpoint::Authorization, rs::Fault::retryAfter(429, "61", 1));
    run();
    EXPECT_EQ(model.current().phase, InstallPhase::Error);
    EXPECT_EQ(model.current().code, "authorize-limited");
    EXPECT_EQ(authorizations(), 1u);
    EXPECT_TRUE(waitMessages.empty());
}

// Three tries have two waits between them, announced as 2/3 and 3/3; the third 502 ends the run.
TEST_F(DownloadServiceAuthorizationTest, GatewayFailuresCountAsAttempts) {
    server->inject(rs::Endpoint::Authorization,
                   rs::Fault::answer(502, {}, {}, rs::Fault::kEveryRequest));
    run();
    EXPECT_EQ(model.current().phase, InstallPhase::Error);
    EXPECT_EQ(model.current().code, "authorize-gateway");
    EXPECT_EQ(authorizations(), 3u);
    EXPECT_EQ(waitMessages, (std::vector<std::wstring>{L"连接中断，正在重试（2/3）...",
                                                       L"连接中断，正在重试（3/3）..."}));
}

// Calls start() instead of run(), because the test needs the service at hand while the
// authorization hangs.
TEST_F(DownloadServiceAuthorizationTest, CancelWhileAuthorizingEndsCancelled) {
    server->inject(rs::Endpoint::Authorization, rs::Fault::of(Kind::Stall));
    DownloadService service(&model, config);
    start(service);
    // Once the server has recorded the request, the cancel lands during the authorization and not
    // before it.
    ASSERT_TRUE(pump.runUntil([&] { return authorizations() == 1; }, 30s));
    service.cancel();
    // A cancelled download also reports through onStopped, and the phase is read only after that.
    ASSERT_TRUE(pump.runUntil([&] { return stopped > 0; }, 30s));
    EXPECT_EQ(model.current().phase, InstallPhase::Cancelled);
    EXPECT_EQ(artifactRequests(), 0u);
}

}  // namespace
}  // namespace installer::cache_test
