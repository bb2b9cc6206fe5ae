/*
 * Runs a PreflightService against a local HTTP server and checks how each fetch ends: with a held
 * manifest, a stored failure or a cancellation. A test scripts the server's answer, edits the
 * shared config if needed, builds a service from it, starts the fetch and pumps wx events until
 * the request is no longer active. The service reports through its own accessors, the StatusModel
 * it was given, and the onStopped callback that the fixture counts. A fetch result stays inside
 * the service until start() asks for a preflight, so the model remains at Location until then,
 * whereas cancel() publishes at once or when the request ends.
 */
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "foundation/status_model.h"
#include "preflight/preflight_service.h"
#include "support/refusing_port.h"
#include "support/test_feed_manifest.h"
#include "support/test_http_server.h"
#include "support/wx_event_pump.h"

namespace installer {
namespace {

using namespace std::chrono_literals;
using test_support::TestHttpServer;

// The body is built from the server it is given, so pass the one that will serve it. Fields other
// than version keep the defaults of the shared helper.
std::string manifestBody(const TestHttpServer& server, const std::string& version = "1.4.0") {
    return test_support::feedManifestBody(server, {.version = version});
}
using ::testing::ElementsAre;

constexpr const char* kFeedPath = "/installer/prod/stable.json";

// The same manifest padded with trailing whitespace (still valid JSON) to exactly `size` bytes.
std::string manifestOfSize(const TestHttpServer& server, std::size_t size) {
    std::string body = manifestBody(server);
    // resize pads only when size exceeds the manifest's length; a smaller value would cut the
    // JSON. With a 600-byte manifest and size 20000, 19400 spaces are appended.
    body.resize(size, ' ');
    return body;
}

using test_support::RefusingPort;

// Services are locals of the test bodies, so they are destroyed before the model they point to and
// the counter their callback increments. GoogleTest builds a new fixture for each test, but the
// server is shared between them.
class PreflightServiceFetchTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // The server outlives a single test, so answers and recorded requests left by an earlier
        // one must go first; several tests count requests from zero.
        server.reset();
        config.feed_url = server.url(kFeedPath);
        config.test_entry = true;
        config.installer_version = "0.4.0";
        // This version passes the OS baseline check, while 10.0.17134 is refused with os-too-old
        // in a later test.
        config.platform = {"windows", "x64", "10.0.19045"};
        config.cache_dir = std::filesystem::temp_directory_path() / "vantrell-fetch-test-cache";
        // Kept below the 30 s that fetch() waits, so the service's own timeout ends a hung request
        // before the test gives up.
        config.fetch_timeout_ms = 15000;
        config.product_id = "kestrin-vantrell";
        // The default manifest version 1.4.0 is accepted on this channel; 2.0.0-beta.1 is refused
        // with release-channel.
        config.channel = "stable";
    }

    std::unique_ptr<PreflightService> makeService() {
        // Tests finish their changes to config before calling this, because the service is
        // constructed from it here.
        auto service = std::make_unique<PreflightService>(&model, config);
        service->onStopped = [this] { ++stopped; };
        return service;
    }

    // Fetches and waits until the request has ended.
    void fetch(PreflightService& service) {
        // Completion is seen only while the pump runs, so the wait has to dispatch events rather
        // than sleep. A fatal assertion in a helper returns from the helper alone; the calling
        // test then carries on with its own checks.
        service.fetchManifest();
        ASSERT_TRUE(pump.runUntil([&] { return !service.requestActive(); }, 30s));
    }

    test_support::WxEventPump pump;
    TestHttpServer& server = TestHttpServer::shared();
    StatusModel model;
    PreflightConfig config;
    int stopped = 0;
};

// Status 200 is the one status whose manifest is accepted: a 206 carrying the same valid body is a
// network error. 204 and 404 both mean that no version is published, and 304 is treated like the
// redirects. Redirects and malformed manifests are not retryable; the other failures in the table
// are.
TEST_F(PreflightServiceFetchTest, JudgesEveryKindOfAnswer) {
    struct Case {
        const char* name;
        std::function<void(TestHttpServer&)> serve;
        const char* code;  // nullptr: the manifest is accepted
        const char* message;
        bool retryable;
    };
    const char* const networkError = "获取版本失败，请检查网络后重试。";
    const std::vector<Case> cases = {
        {"200 with a valid manifest",
         [](TestHttpServer& s) { s.respond(kFeedPath, 200, manifestBody(s), "application/json"); },
         nullptr, nullptr, false},
        {"204", [](TestHttpServer& s) { s.respond(kFeedPath, 204); }, "no-version",
         "当前没有可安装的发布版本。", true},
        {"404", [](TestHttpServer& s) { s.respond(kFeedPath, 404, "missing", "text/plain"); },
         "no-version", "当前没有可安装的发布版本。", true},
        {"302 to a valid manifest",
         [](TestHttpServer& s) {
             // The redirect target holds a valid manifest, so a client that followed the redirect
             // would end up accepting it and fail this row.
             s.respond("/elsewhere.json", 200, manifestBody(s), "application/json");
             s.redirect(kFeedPath, 302, s.url("/elsewhere.json"));
         },
         "manifest-redirect", "版本地址发生重定向，拒绝使用。", false},
        {"301", [](TestHttpServer& s) { s.redirect(kFeedPath, 301, s.url("/x")); },
         "manifest-redirect", "版本地址发生重定向，拒绝使用。", false},
        {"304", [](TestHttpServer& s) { s.respond(kFeedPath, 304); }, "manifest-redirect",
         "版本地址发生重定向，拒绝使用。", false},
        {"401", [](TestHttpServer& s) { s.respond(kFeedPath, 401, "no", "text/plain"); },
         "network-auth", "版本地址要求认证；仅支持公开读取的清单。", true},
        {"407", [](TestHttpServer& s) { s.respond(kFeedPath, 407, "no", "text/plain"); },
         "proxy-auth", "公司代理要求认证，请登录系统代理或联系网络管理员后重试。", true},
        {"403", [](TestHttpServer& s) { s.respond(kFeedPath, 403, "no", "text/plain"); },
         "network-error", networkError, true},
        {"500", [](TestHttpServer& s) { s.respond(kFeedPath, 500, "oops", "text/plain"); },
         "network-error", networkError, true},
        {"206 with a valid manifest",
         [](TestHttpServer& s) { s.respond(kFeedPath, 206, manifestBody(s), "application/json"); },
         "network-error", networkError, true},
        {"200 cut short",
         [](TestHttpServer& s) { s.closeEarly(kFeedPath, manifestBody(s).substr(0, 40), 4000); },
         "network-error", networkError, true},
        {"200 that is not a manifest",
         [](TestHttpServer& s) { s.respond(kFeedPath, 200, "[1,2]", "application/json"); },
         "manifest-invalid", "版本清单无效：字段缺失或存在未知字段", false},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        server.reset();
        row.serve(server);
        // The counter belongs to the fixture and survives from row to row, so it is cleared to let
        // each row expect exactly one stop.
        stopped = 0;
        auto service = makeService();
        fetch(*service);

        EXPECT_TRUE(service->fetchFinished());
        EXPECT_EQ(stopped, 1);
        // No run was requested: nothing is shown yet.
        EXPECT_EQ(model.current().phase, InstallPhase::Location);
        if (row.code == nullptr) {
            ASSERT_TRUE(service->manifest().has_value());
            EXPECT_EQ(service->manifest()->version, "1.4.0");
            // The text is kept byte for byte as received. The comparison relies on manifestBody
            // giving the same text on every call for this server.
            EXPECT_EQ(service->manifestText(), manifestBody(server));
            EXPECT_FALSE(service->fetchFailure().has_value());
        } else {
            ASSERT_TRUE(service->fetchFailure().has_value());
            EXPECT_EQ(service->fetchFailure()->code, row.code);
            // what() returns a C string, so EXPECT_STREQ is needed to compare characters;
            // EXPECT_EQ on two char pointers would compare addresses.
            EXPECT_STREQ(service->fetchFailure()->what(), row.message);
            EXPECT_EQ(service->fetchFailure()->retryable, row.retryable);
            EXPECT_FALSE(service->manifest().has_value());
        }
        // Redirects are never followed.
        EXPECT_TRUE(server.requestsTo("/elsewhere.json").empty());
    }
}

TEST_F(PreflightServiceFetchTest, AnUnreachableFeedIsANetworkError) {
    // Declared before the service, so it is destroyed after it and stays alive for the whole
    // request.
    RefusingPort refusing;
    ASSERT_NE(refusing.port(), 0);
    config.feed_url = "http://127.0.0.1:" + std::to_string(refusing.port()) + kFeedPath;
    auto service = makeService();
    fetch(*service);
    ASSERT_TRUE(service->fetchFailure().has_value());
    EXPECT_EQ(service->fetchFailure()->code, "network-error");
    EXPECT_TRUE(service->fetchFailure()->retryable);
    EXPECT_EQ(stopped, 1);
}

TEST_F(PreflightServiceFetchTest, SendsOnlyAPlainGetWithTheThreeHeaders) {
    server.respond(kFeedPath, 200, manifestBody(server), "application/json");
    auto service = makeService();
    fetch(*service);
    ASSERT_TRUE(service->manifest().has_value());

    const auto received = server.requestsTo(kFeedPath);
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(received[0].method, "GET");
    EXPECT_TRUE(received[0].body.empty());
    // ElementsAre demands these names in this order and nothing else, so any header added by the
    // HTTP client's defaults breaks the test. Host is the fourth name because HTTP/1.1 requires
    // it.
    EXPECT_THAT(received[0].headerNames(),
                ElementsAre("accept", "cache-control", "host", "pragma"));
    EXPECT_EQ(received[0].header("Accept"), "application/json");
    EXPECT_EQ(received[0].header("Cache-Control"), "no-cache, no-store");
    EXPECT_EQ(received[0].header("Pragma"), "no-cache");
}

TEST_F(PreflightServiceFetchTest, AcceptsOneMebibyteAndRefusesOneByteMore) {
    struct Case {
        std::size_t size;
        bool accepted;
    };
    // 1048576 is 1024 * 1024, the largest accepted size. Both bodies are valid JSON with status
    // 200, so the one extra byte alone causes the refusal.
    for (const Case row : {Case{1048576, true}, Case{1048577, false}}) {
        SCOPED_TRACE(row.size);
        server.reset();
        // The server sends the whole body and completes normally either way.
        server.respond(kFeedPath, 200, manifestOfSize(server, row.size), "application/json");
        auto service = makeService();
        fetch(*service);
        if (row.accepted) {
            // GoogleTest evaluates the streamed text only when the assertion fails, so
            // fetchFailure() is not dereferenced on the accepted path.
            ASSERT_TRUE(service->manifest().has_value()) << service->fetchFailure()->what();
            EXPECT_EQ(service->manifestText().size(), row.size);
        } else {
            ASSERT_TRUE(service->fetchFailure().has_value());
            EXPECT_EQ(service->fetchFailure()->code, "manifest-invalid");
            EXPECT_STREQ(service->fetchFailure()->what(), "版本清单超过 1 MiB。");
            EXPECT_FALSE(service->fetchFailure()->retryable);
            EXPECT_FALSE(service->manifest().has_value());
        }
    }
}

TEST_F(PreflightServiceFetchTest, TheTimeoutBoundsTheWholeRequestDespiteProgress) {
    // A timeout restarted by each arrival would never fire, since data comes every 20 ms and the
    // limit is 300 ms. Ending with network-timeout therefore shows that the limit covers the
    // request as a whole.
    config.fetch_timeout_ms = 300;
    // Data keeps arriving every 20 ms, but the whole body takes far longer than the timeout.
    std::string body = manifestOfSize(server, 20000);
    server.respondSlowly(kFeedPath, body, 200, 20ms);
    auto service = makeService();
    fetch(*service);
    ASSERT_TRUE(service->fetchFailure().has_value());
    EXPECT_EQ(service->fetchFailure()->code, "network-timeout");
    EXPECT_STREQ(service->fetchFailure()->what(), "获取版本超时，请检查网络后重试。");
    EXPECT_TRUE(service->fetchFailure()->retryable);
    EXPECT_EQ(stopped, 1);
}

TEST_F(PreflightServiceFetchTest, FailsBeforeAnyRequestWhenNothingMaySend) {
    struct Case {
        const char* name;
        std::function<void(PreflightConfig&)> configure;
        const char* code;
        bool retryable;
    };
    const std::vector<Case> cases = {
        {"no feed configured", [](PreflightConfig& c) { c.feed_url.clear(); }, "feed-unconfigured",
         false},
        {"an OS older than the baseline",
         [](PreflightConfig& c) { c.platform.os_version = "10.0.17134"; }, "os-too-old", false},
        {"an https feed in the test entry",
         [](PreflightConfig& c) { c.feed_url = "https://127.0.0.1/installer/prod/stable.json"; },
         "manifest-invalid", false},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        server.reset();
        // A valid manifest is on offer, so a request sent to this server by mistake would be
        // recorded and would succeed instead of going unnoticed.
        server.respond(kFeedPath, 200, manifestBody(server), "application/json");
        // Each row changes one setting of the shared config. The copy is put back at the end of
        // the row so that, for example, a cleared feed_url does not also decide the next one.
        PreflightConfig original = config;
        row.configure(config);
        stopped = 0;
        auto service = makeService();
        // Called directly instead of through fetch(), so the checks below run before any event is
        // dispatched.
        service->fetchManifest();

        // Decided synchronously: no request is in flight, and none reaches the server.
        EXPECT_FALSE(service->requestActive());
        EXPECT_TRUE(service->fetchFinished());
        ASSERT_TRUE(service->fetchFailure().has_value());
        EXPECT_EQ(service->fetchFailure()->code, row.code);
        EXPECT_EQ(service->fetchFailure()->retryable, row.retryable);
        // Gives a stray request time to reach the server before the empty list is checked.
        pump.runFor(50ms);
        EXPECT_TRUE(server.requests().empty());
        EXPECT_EQ(model.current().phase, InstallPhase::Location);
        config = original;
    }
}

TEST_F(PreflightServiceFetchTest, AStoredFailureIsShownOnceAPreflightIsRequested) {
    config.feed_url.clear();
    auto service = makeService();
    service->fetchManifest();
    EXPECT_EQ(model.current().phase, InstallPhase::Location);

    // No events are pumped after this call: start() finds the stored failure and publishes it
    // before returning.
    service->start(L"C:\\Program Files\\Vantrell");
    EXPECT_EQ(model.current().phase, InstallPhase::Error);
    EXPECT_EQ(model.current().code, "feed-unconfigured");
    EXPECT_EQ(model.current().message, L"正式版本地址尚未配置，请使用本地测试入口。");
    EXPECT_FALSE(model.current().retryable);
}

TEST_F(PreflightServiceFetchTest, AFailureEndingARequestedFetchIsShown) {
    server.stall(kFeedPath, "", 100);
    auto service = makeService();
    service->fetchManifest();
    // Joining a fetch already in flight moves the model to Fetching, and from then on the outcome
    // of that fetch is published instead of only stored.
    service->start(L"C:\\Program Files\\Vantrell");
    EXPECT_EQ(model.current().phase, InstallPhase::Fetching);
    // The request must have arrived before the reset below, which is meant to break an answer in
    // progress.
    ASSERT_TRUE(pump.runUntil([&] { return !server.requestsTo(kFeedPath).empty(); }, 10s));
    server.reset();  // releases the stalled answer: the connection closes mid-body
    ASSERT_TRUE(pump.runUntil([&] { return !service->requestActive(); }, 30s));
    EXPECT_EQ(model.current().phase, InstallPhase::Error);
    EXPECT_EQ(model.current().code, "network-error");
    EXPECT_TRUE(model.current().retryable);
    EXPECT_EQ(stopped, 1);
}

TEST_F(PreflightServiceFetchTest, AHeldManifestMakesFetchingANoOp) {
    server.respond(kFeedPath, 200, manifestBody(server), "application/json");
    auto service = makeService();
    fetch(*service);
    ASSERT_TRUE(service->manifest().has_value());

    // If the second call did send a request, this 500 would be fetched and the recorded count
    // would rise to two.
    server.respond(kFeedPath, 500, "later failure", "text/plain");
    service->fetchManifest();
    EXPECT_FALSE(service->requestActive());
    pump.runFor(50ms);
    EXPECT_EQ(server.requestsTo(kFeedPath).size(), 1u);
    EXPECT_TRUE(service->manifest().has_value());
    EXPECT_TRUE(service->fetchFinished());
}

TEST_F(PreflightServiceFetchTest, AManifestOfAnotherChannelIsRefused) {
    struct Case {
        const char* channel;
        const char* code;
    };
    // Both rows serve the same beta manifest, so the configured channel alone decides the result.
    for (const Case row : {Case{"stable", "release-channel"}, Case{"", nullptr}}) {
        SCOPED_TRACE(row.channel);
        server.reset();
        server.respond(kFeedPath, 200, manifestBody(server, "2.0.0-beta.1"), "application/json");
        config.channel = row.channel;
        auto service = makeService();
        fetch(*service);
        if (row.code == nullptr) {
            ASSERT_TRUE(service->manifest().has_value());
            EXPECT_EQ(service->manifest()->version, "2.0.0-beta.1");
        } else {
            ASSERT_TRUE(service->fetchFailure().has_value());
            EXPECT_EQ(service->fetchFailure()->code, row.code);
            EXPECT_STREQ(service->fetchFailure()->what(),
                         "版本清单与安装器发布渠道不一致，请下载对应渠道的安装器。");
            EXPECT_FALSE(service->manifest().has_value());
            // A refused manifest leaves no text behind either, although its body was received in
            // full.
            EXPECT_TRUE(service->manifestText().empty());
        }
    }
}

TEST_F(PreflightServiceFetchTest, CancelWhileFetchingPublishesCancelled) {
    server.stall(kFeedPath, "{", 5000);
    auto service = makeService();
    service->fetchManifest();
    ASSERT_TRUE(service->requestActive());
    // Waiting for the server to see the request makes sure that cancel() interrupts a real
    // exchange.
    ASSERT_TRUE(pump.runUntil([&] { return !server.requestsTo(kFeedPath).empty(); }, 10s));
    service->cancel();
    // The request may end some time after cancel() returns, so the published state is read only
    // once it is inactive.
    ASSERT_TRUE(pump.runUntil([&] { return !service->requestActive(); }, 10s));

    EXPECT_EQ(model.current().phase, InstallPhase::Cancelled);
    EXPECT_TRUE(model.current().message.empty());
    EXPECT_EQ(stopped, 1);
    // Finished does not imply a result: after a cancellation there is neither a manifest nor a
    // failure, so callers have to check both.
    EXPECT_TRUE(service->fetchFinished());
    EXPECT_FALSE(service->manifest().has_value());
    // A cancelled fetch leaves no failure behind: the next preflight fetches again.
    EXPECT_FALSE(service->fetchFailure().has_value());
}

TEST_F(PreflightServiceFetchTest, CancelWithNothingRunningStopsAtOnce) {
    auto service = makeService();
    // With no request to wind down, the phase change and the onStopped call both happen inside
    // cancel(), without pumping.
    service->cancel();
    EXPECT_EQ(model.current().phase, InstallPhase::Cancelled);
    EXPECT_EQ(stopped, 1);
}

TEST_F(PreflightServiceFetchTest, DestroyingTheServiceMidFetchIsQuiet) {
    server.stall(kFeedPath, "{", 5000);
    auto service = makeService();
    service->fetchManifest();
    ASSERT_TRUE(pump.runUntil([&] { return !server.requestsTo(kFeedPath).empty(); }, 10s));
    service.reset();
    // Events queued by the abandoned request get a chance to run here; a late callback would raise
    // the counter or change the model.
    pump.runFor(100ms);
    EXPECT_EQ(stopped, 0);
    EXPECT_EQ(model.current().phase, InstallPhase::Location);
}

}  // namespace
}  // namespace installer
