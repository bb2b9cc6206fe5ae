// The download authorizer against the real release server (tools/release-server) on 127.0.0.1.
#include "download/download_authorizer.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "foundation/sha256.h"
#include "release_server.h"
#include "support/raised_failure.h"
#include "support/refusing_port.h"
#include "support/release_files.h"
#include "support/test_http_server.h"
#include "support/wx_event_pump.h"

namespace installer {
namespace {

namespace rs = release_server;
using test_support::failureOf;
using test_support::ReleaseFiles;
using test_support::TestHttpServer;

constexpr const char* kAuthorizationPath = "/installer/v1/download-url";
// 64 lower-case hex digits, the form the authorizer accepts; the server is given this same token.
const std::string kToken(64, 'a');

// Connects an authorizer to a local release server. The preflight result is filled from the
// server's own package, manifest text and artifact URLs, so a plain request is granted and a test
// has to alter just the part it is about. authorize() starts a request and pumps wx events until
// the callback has filed the outcome.
class DownloadAuthorizerTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() { test_support::clearProxyEnvironment(); }

    // server_ is built from files_, so files_ has to be declared before it. The version is a
    // parameter because a prerelease suffix switches on the token rules in the derived fixture.
    explicit DownloadAuthorizerTest(std::string version = "1.4.0")
        : files_({{"Setup.exe", TestHttpServer::bytesOfSize(5000)},
                  {"数据.7z", TestHttpServer::bytesOfSize(3000)}},
                 std::move(version)),
          server_(files_.package()) {
        server_.setPreviewToken(kToken);
        const rs::ReleaseInfo& info = files_.package().info;
        result_.version = info.version;
        result_.package.platform = info.platform;
        result_.package.arch = info.arch;
        result_.manifest_text = server_.manifestText();
        for (const rs::ReleaseFile& file : files_.package().files) {
            result_.package.files.push_back(
                {file.name, file.role, server_.artifactUrl(file.name), file.sha256, file.bytes});
        }
    }

    const ManifestFile& file(std::size_t index = 0) const { return result_.package.files[index]; }

    // An empty apiBase selects the running server, so a test of an empty address must pass
    // something else. The fixed true permits plain http to the loopback address.
    std::unique_ptr<DownloadAuthorizer> makeAuthorizer(std::string apiBase = {},
                                                       std::int32_t timeoutMs = 15000,
                                                       std::string token = {}) {
        auto authorizer = std::make_unique<DownloadAuthorizer>(
            apiBase.empty() ? server_.apiBase() : apiBase, true, timeoutMs, std::move(token));
        // The callback stores into the fixture, which outlives the authorizers the tests create.
        authorizer->onOutcome = [this](const AuthorizeOutcome& outcome) {
            outcomes_.push_back(outcome);
        };
        return authorizer;
    }

    // Authorizes `target` and waits for its one outcome.
    AuthorizeOutcome authorize(DownloadAuthorizer& authorizer, const ManifestFile& target) {
        // Removes earlier outcomes, or the wait below would end at once with an old one.
        outcomes_.clear();
        authorizer.authorize(result_, target);
        EXPECT_TRUE(authorizer.busy());
        EXPECT_TRUE(outcomes_.empty()) << "an outcome from inside authorize()";
        // 20 seconds exceed the default request limit of 15, so a hanging request ends with the
        // authorizer's own timeout outcome and not with a failed wait.
        EXPECT_TRUE(pump_.runUntil([&] { return !outcomes_.empty(); }, std::chrono::seconds(20)));
        EXPECT_EQ(outcomes_.size(), 1u);
        EXPECT_FALSE(authorizer.busy());
        // The EXPECT checks do not stop the function, so an empty list must not reach front().
        return outcomes_.empty() ? AuthorizeOutcome{} : outcomes_.front();
    }
    AuthorizeOutcome authorize() {
        auto authorizer = makeAuthorizer();
        return authorize(*authorizer, file());
    }

    // The outcome when the API answers `status` with `headers` and `body`.
    AuthorizeOutcome answered(int status, std::vector<std::pair<std::string, std::string>> headers,
                              std::string body = {}) {
        // The answer has to be queued before the request starts, as authorize() returns with the
        // outcome already in.
        server_.inject(rs::Endpoint::Authorization,
                       rs::Fault::answer(status, std::move(headers), std::move(body)));
        return authorize();
    }
    AuthorizeOutcome answeredBody(const std::string& body) { return answered(200, {}, body); }

    // A well-formed answer for the first file with `url` and the given members.
    std::string grantBody(const std::string& url,
                          const std::string& expiresAt = "2030-01-02T03:04:05Z",
                          const std::string& ttl = "600", const std::string& extra = {}) {
        // ttl goes in without quotes, so a caller can supply 600.0, -1 or a quoted string as the
        // raw JSON token. extra follows it directly and has to bring its own leading comma.
        return R"({"data":{"url":")" + url + R"(","expires_at":")" + expiresAt +
               R"(","ttl_seconds":)" + ttl + extra + "}}";
    }

    test_support::WxEventPump pump_;
    ReleaseFiles files_;
    rs::ReleaseServer server_;
    PreflightResult result_;
    std::vector<AuthorizeOutcome> outcomes_;
};

void expectFailure(const AuthorizeOutcome& outcome, const std::string& code,
                   const std::string& message, bool retryable) {
    // Returns before error is dereferenced below. An ASSERT here leaves this function alone, and
    // the calling test goes on.
    ASSERT_TRUE(outcome.error.has_value()) << "expected " << code;
    EXPECT_FALSE(outcome.grant.has_value());
    EXPECT_EQ(outcome.error->code, code);
    EXPECT_EQ(std::string(outcome.error->what()), message);
    EXPECT_EQ(outcome.error->retryable, retryable);
}

TEST_F(DownloadAuthorizerTest, GrantsASignedUrlThatTheArtifactHostAccepts) {
    const auto before = std::chrono::steady_clock::now();
    const AuthorizeOutcome outcome = authorize();
    ASSERT_TRUE(outcome.grant.has_value()) << (outcome.error ? outcome.error->what() : "");
    EXPECT_FALSE(outcome.error.has_value());
    // -1 means that there is no waiting time to report.
    EXPECT_EQ(outcome.retryAfterSeconds, -1);
    const DownloadGrant& grant = *outcome.grant;
    EXPECT_EQ(grant.manifestUrl, file().url);
    EXPECT_TRUE(grant.signedUrl.starts_with(file().url + "?sign=")) << grant.signedUrl;
    EXPECT_EQ(grant.ttlSeconds, 600);
    // The receipt time must lie between the start of the call and now. It is on the steady clock,
    // so ttlSeconds can be counted from it whatever the wall clock does.
    EXPECT_GE(grant.receivedAt, before);
    EXPECT_LE(grant.receivedAt, std::chrono::steady_clock::now());

    // The grant's signature is the server's: the artifact host serves the file with it.
    httplib::Client client("127.0.0.1", server_.port());
    // The client already holds host and port, so the origin is cut off and path plus signature
    // remain.
    const auto download = client.Get(grant.signedUrl.substr(server_.origin().size()));
    ASSERT_TRUE(download);
    EXPECT_EQ(download->status, 200);
    EXPECT_EQ(download->body, TestHttpServer::bytesOfSize(5000));
}

TEST_F(DownloadAuthorizerTest, SendsTheCompactSortedBodyAndOnlyItsOwnHeaders) {
    auto authorizer = makeAuthorizer();
    ASSERT_TRUE(authorize(*authorizer, file(1)).grant.has_value());
    const auto requests = server_.requestsTo(kAuthorizationPath);
    ASSERT_EQ(requests.size(), 1u);
    const rs::RecordedRequest& request = requests.front();
    EXPECT_EQ(request.method, "POST");
    EXPECT_EQ(request.query, "");
    EXPECT_EQ(request.body, R"({"arch":"x64","manifest_sha256":")" +
                                sha256Hex(server_.manifestText()) +
                                R"(","name":"数据.7z","platform":"windows","version":"1.4.0"})");
    EXPECT_EQ(request.headerNames(),
              (std::vector<std::string>{"accept", "content-length", "content-type", "host"}));
    EXPECT_EQ(request.header("Accept"), "application/json");
    EXPECT_EQ(request.header("Content-Type"), "application/json");
}

// Version 1.4.0 has no prerelease suffix, so even a token that the server would accept is not
// sent.
TEST_F(DownloadAuthorizerTest, AReleaseVersionSendsNoPreviewTokenWhateverIsConfigured) {
    auto authorizer = makeAuthorizer({}, 15000, kToken);
    ASSERT_TRUE(authorize(*authorizer, file()).grant.has_value());
    EXPECT_FALSE(server_.requestsTo(kAuthorizationPath).at(0).hasHeader("X-KS-Preview-Token"));
}

// One trailing space leaves the manifest valid JSON but changes its SHA-256, which is enough for
// the refusal.
TEST_F(DownloadAuthorizerTest, AManifestTheApiNoLongerServesIsRefused) {
    // The body names the digest of the manifest the installer pinned; the server answers 409.
    result_.manifest_text += " ";
    expectFailure(authorize(), "authorize-http", "申请下载地址失败（HTTP 409）。", false);
}

// The beta suffix makes the preview token compulsory; the rest of the fixture is inherited.
class PrereleaseAuthorizerTest : public DownloadAuthorizerTest {
  protected:
    PrereleaseAuthorizerTest() : DownloadAuthorizerTest("1.5.0-beta.2") {}
};

TEST_F(PrereleaseAuthorizerTest, SendsTheTokenAndIsGranted) {
    auto authorizer = makeAuthorizer({}, 15000, kToken);
    ASSERT_TRUE(authorize(*authorizer, file()).grant.has_value());
    const auto request = server_.requestsTo(kAuthorizationPath).at(0);
    EXPECT_EQ(request.header("X-KS-Preview-Token"), kToken);
    EXPECT_EQ(request.headerNames(),
              (std::vector<std::string>{"accept", "content-length", "content-type", "host",
                                        "x-ks-preview-token"}));
}

// Tokens that are empty, one character short, in upper case or with a g among the hex digits fail
// locally. The error is thrown by authorize() itself and not delivered through onOutcome, and the
// authorizer stays idle, so no outcome has to be awaited.
TEST_F(PrereleaseAuthorizerTest, IsRefusedBeforeAnyRequestWithoutAWellFormedToken) {
    for (const std::string& token :
         {std::string(), std::string(63, 'a'), std::string(64, 'A'), std::string(63, 'a') + "g"}) {
        auto authorizer = makeAuthorizer({}, 15000, token);
        const PreflightError error = failureOf([&] { authorizer->authorize(result_, file()); });
        EXPECT_EQ(error.code, "preview-access") << token;
        EXPECT_EQ(std::string(error.what()), "内测访问凭证缺失，请联系团队获取新的安装器。");
        EXPECT_FALSE(error.retryable);
        EXPECT_FALSE(authorizer->busy());
    }
    EXPECT_TRUE(server_.requests().empty());
}

// The token is well formed, so it passes the local check and the refusal comes from the server,
// this time as an outcome.
TEST_F(PrereleaseAuthorizerTest, ATokenTheApiRejectsIsAPreviewAccessFailure) {
    auto authorizer = makeAuthorizer({}, 15000, std::string(64, 'b'));
    expectFailure(authorize(*authorizer, file()), "preview-access",
                  "内测访问凭证无效或已撤销，请联系团队获取新的安装器。", false);
}

TEST_F(DownloadAuthorizerTest, TheRequestUrlIsTheApiOriginWithTheFixedPath) {
    const std::string origin = server_.apiBase();
    const std::string expected = origin + kAuthorizationPath;
    EXPECT_EQ(DownloadAuthorizer::requestUrl(origin, true), expected);
    EXPECT_EQ(DownloadAuthorizer::requestUrl(origin + "/", true), expected);
    // A trailing slash reaches the same endpoint for real.
    auto authorizer = makeAuthorizer(origin + "/");
    EXPECT_TRUE(authorize(*authorizer, file()).grant.has_value());
    EXPECT_EQ(server_.requestsTo(kAuthorizationPath).size(), 1u);

    for (const std::string& base :
         {origin + "/api", origin + "//", origin + "/?x=1", origin + "?x=1", origin + "#top",
          std::string("https://127.0.0.1"), std::string("http://localhost:8080"),
          std::string("127.0.0.1:8080"), std::string()}) {
        // A space is passed for the empty base, which makeAuthorizer would replace by the server's
        // address.
        auto refused = makeAuthorizer(base.empty() ? " " : base);
        const PreflightError error = failureOf([&] { refused->authorize(result_, file()); });
        EXPECT_EQ(error.code, "api-invalid") << base;
        EXPECT_EQ(std::string(error.what()), "下载授权地址无效，须为不带路径的 HTTPS 源地址。");
        EXPECT_FALSE(error.retryable);
        EXPECT_FALSE(refused->busy());
    }
    // Production mode wants https.
    EXPECT_EQ(DownloadAuthorizer::requestUrl("https://api.example", false),
              "https://api.example/installer/v1/download-url");
    // The same loopback address yields no URL once the second argument is false.
    EXPECT_FALSE(DownloadAuthorizer::requestUrl(origin, false).has_value());
}

// Retry-After counts for 429 alone: the 503 row sends 5 and still reports -1. Leading zeros are
// accepted, so 000020 gives 20, whereas seven digits, a date or a negative number give -1 and the
// message without seconds. Among the server errors 500, 502 and 504 are the gateway cases and 503
// has its own code; 501, 505 and the others listed are not retryable.
TEST_F(DownloadAuthorizerTest, TheStatusTableDecidesEveryFailedAnswer) {
    struct Row {
        int status;
        std::vector<std::pair<std::string, std::string>> headers;
        std::string code;
        std::string message;
        bool retryable;
        int retryAfter;
    };
    const std::vector<Row> rows = {
        {429,
         {{"Retry-After", "7"}},
         "authorize-limited",
         "下载请求过多，请约 7 秒后重试。",
         true,
         7},
        {429,
         {{"Retry-After", "000020"}},
         "authorize-limited",
         "下载请求过多，请约 20 秒后重试。",
         true,
         20},
        {429,
         {{"Retry-After", "0"}},
         "authorize-limited",
         "下载请求过多，请约 0 秒后重试。",
         true,
         0},
        {429,
         {{"Retry-After", "1234567"}},
         "authorize-limited",
         "下载请求过多，请稍后重试。",
         true,
         -1},
        {429,
         {{"Retry-After", "Wed, 21 Oct 2015 07:28:00 GMT"}},
         "authorize-limited",
         "下载请求过多，请稍后重试。",
         true,
         -1},
        {429, {{"Retry-After", "-5"}}, "authorize-limited", "下载请求过多，请稍后重试。", true, -1},
        {429, {}, "authorize-limited", "下载请求过多，请稍后重试。", true, -1},
        {407,
         {},
         "proxy-auth",
         "公司代理要求认证，请登录系统代理或联系网络管理员后重试。",
         true,
         -1},
        {500,
         {},
         "authorize-gateway",
         "下载授权服务暂时未响应（HTTP 500），可稍后重试。",
         true,
         -1},
        {502,
         {},
         "authorize-gateway",
         "下载授权服务暂时未响应（HTTP 502），可稍后重试。",
         true,
         -1},
        {504,
         {},
         "authorize-gateway",
         "下载授权服务暂时未响应（HTTP 504），可稍后重试。",
         true,
         -1},
        {503,
         {{"Retry-After", "5"}},
         "authorize-closed",
         "下载服务暂不可用，请稍后重试。",
         true,
         -1},
        {403,
         {},
         "preview-access",
         "内测访问凭证无效或已撤销，请联系团队获取新的安装器。",
         false,
         -1},
        {401, {}, "authorize-http", "申请下载地址失败（HTTP 401）。", false, -1},
        {404, {}, "authorize-http", "申请下载地址失败（HTTP 404）。", false, -1},
        {410, {}, "authorize-http", "申请下载地址失败（HTTP 410）。", false, -1},
        {501, {}, "authorize-http", "申请下载地址失败（HTTP 501）。", false, -1},
        {505, {}, "authorize-http", "申请下载地址失败（HTTP 505）。", false, -1},
        {506, {}, "authorize-http", "申请下载地址失败（HTTP 506）。", false, -1},
        {514, {}, "authorize-http", "申请下载地址失败（HTTP 514）。", false, -1},
        {566, {}, "authorize-http", "申请下载地址失败（HTTP 566）。", false, -1},
        {204, {}, "authorize-http", "申请下载地址失败（HTTP 204）。", false, -1},
        // A redirect is never followed: the 302 itself is the answer.
        {302,
         {{"Location", "/elsewhere"}},
         "authorize-http",
         "申请下载地址失败（HTTP 302）。",
         false,
         -1},
    };
    for (const Row& row : rows) {
        // Several rows share status 429, so the header value is added to tell them apart in the
        // trace.
        SCOPED_TRACE(std::to_string(row.status) +
                     (row.headers.empty() ? "" : " " + row.headers.front().second));
        server_.clearFaults();
        // A valid grant body must not rescue a failure status.
        const AuthorizeOutcome outcome = answered(
            row.status, row.headers, row.status == 302 ? "" : grantBody(file().url + "?sign=abc"));
        expectFailure(outcome, row.code, row.message, row.retryable);
        EXPECT_EQ(outcome.retryAfterSeconds, row.retryAfter);
    }
    // The redirect target was never asked for.
    EXPECT_TRUE(server_.requestsTo("/elsewhere").empty());
}

// A refused connection yields no HTTP status, so it is reported as a retryable network failure and
// not through the status table.
TEST_F(DownloadAuthorizerTest, NoAnswerIsANetworkFailure) {
    test_support::RefusingPort refusing;
    auto authorizer = makeAuthorizer("http://127.0.0.1:" + std::to_string(refusing.port()));
    expectFailure(authorize(*authorizer, file()), "authorize-network",
                  "无法连接下载授权服务，请检查网络。", true);
}

// The response starts as a normal grant and then the connection drops, once in plain and once in
// chunked form. A partial body has to count as no answer: judged as JSON it would give
// authorize-invalid, which is not retryable.
TEST_F(DownloadAuthorizerTest, AGrantCutShortIsANetworkFailure) {
    for (const auto kind : {rs::Fault::Kind::DropAfter, rs::Fault::Kind::DropAfterChunked}) {
        server_.clearFaults();
        server_.inject(rs::Endpoint::Authorization, rs::Fault::of(kind, 20));
        expectFailure(authorize(), "authorize-network", "无法连接下载授权服务，请检查网络。", true);
    }
}

TEST_F(DownloadAuthorizerTest, TheTimerBoundsTheWholeRequest) {
    server_.inject(rs::Endpoint::Authorization, rs::Fault::of(rs::Fault::Kind::Stall, 10));
    // 300 ms replace the default 15 seconds. The server stalls, so the timer is what ends the
    // request, well before the 20 seconds of the wait.
    auto authorizer = makeAuthorizer({}, 300);
    expectFailure(authorize(*authorizer, file()), "authorize-network",
                  "申请下载地址超时，请检查网络后重试。", true);
    // Lets the stalled handler go before the next request is sent.
    server_.releaseStalls();
    // The authorizer is reusable at once.
    EXPECT_TRUE(authorize(*authorizer, file()).grant.has_value());
}

TEST_F(DownloadAuthorizerTest, CancelEndsTheRequestOnceAndAFailureAlreadyPendingWins) {
    server_.inject(rs::Endpoint::Authorization, rs::Fault::of(rs::Fault::Kind::Stall));
    auto authorizer = makeAuthorizer();
    outcomes_.clear();
    authorizer->authorize(result_, file());
    // Waits until the request has reached the server, so cancel() meets one in flight.
    ASSERT_TRUE(
        pump_.runUntil([&] { return !server_.requests().empty(); }, std::chrono::seconds(10)));
    authorizer->cancel();
    // A second cancel must not add a second outcome.
    authorizer->cancel();
    ASSERT_TRUE(pump_.runUntil([&] { return !outcomes_.empty(); }, std::chrono::seconds(10)));
    ASSERT_EQ(outcomes_.size(), 1u);
    expectFailure(outcomes_.front(), "cancelled", "已取消申请下载地址。", false);
    EXPECT_FALSE(authorizer->busy());
    server_.releaseStalls();

    // Cancelling with nothing in flight does nothing.
    authorizer->cancel();
    EXPECT_EQ(outcomes_.size(), 1u);

    // The timeout fired first: a later cancel does not replace it.
    server_.inject(rs::Endpoint::Authorization, rs::Fault::of(rs::Fault::Kind::Stall));
    auto quick = makeAuthorizer({}, 100);
    outcomes_.clear();
    quick->authorize(result_, file());
    // The timeout outcome is in before cancel() is called, which then has nothing left to end.
    ASSERT_TRUE(pump_.runUntil([&] { return !outcomes_.empty(); }, std::chrono::seconds(10)));
    quick->cancel();
    expectFailure(outcomes_.front(), "authorize-network", "申请下载地址超时，请检查网络后重试。",
                  true);
    server_.releaseStalls();
}

// The limit is on the raw body length, padding included. Spaces after the closing brace keep the
// JSON valid, so size is the one difference between the two answers.
TEST_F(DownloadAuthorizerTest, TheAnswerIsLimitedTo64KiB) {
    const std::string grant = grantBody(file().url + "?sign=abc");
    // Valid JSON padded with spaces to exactly 65536 bytes is accepted; one byte more is not.
    const std::string exact = grant + std::string(65536 - grant.size(), ' ');
    ASSERT_EQ(exact.size(), 65536u);
    EXPECT_TRUE(answeredBody(exact).grant.has_value());
    server_.clearFaults();
    expectFailure(answeredBody(exact + " "), "authorize-invalid", "下载授权响应超过 64 KiB。",
                  false);
}

// Three stages have their own messages: the body must be JSON, data must be an object, and its
// three fields must match. Unknown members are tolerated beside data but not inside it.
// ttl_seconds is an integer from 1 to 86400, so 600.0 and 6e2 fail although their value is 600.
// expires_at is checked for its form and not as a calendar date, since 0000-00-00T00:00:00Z
// passes.
TEST_F(DownloadAuthorizerTest, TheDataContractIsExact) {
    const std::string url = file().url + "?sign=abc-123";
    const std::string broken = "下载授权响应字段不符合合同。";
    struct Case {
        std::string body;
        std::string message;  // empty: accepted
    };
    // substr(1) drops the opening brace of a complete answer, so that another member can be put in
    // front of it. The first such row thus has two data keys, an empty one and then a valid one.
    const std::vector<Case> cases = {
        {grantBody(url), ""},
        {grantBody(url, "2030-01-02T03:04:05Z", "1"), ""},
        {grantBody(url, "2030-01-02T03:04:05Z", "86400"), ""},
        {R"({"other":1,"data":{"url":")" + url +
             R"(","expires_at":"0000-00-00T00:00:00Z","ttl_seconds":5}})",
         ""},
        {"", "下载授权响应不是有效 JSON。"},
        {"{\"data\":", "下载授权响应不是有效 JSON。"},
        {grantBody(url) + "x", "下载授权响应不是有效 JSON。"},
        {"[]", "下载授权响应缺少 data。"},
        {R"({"url":")" + url + R"("})", "下载授权响应缺少 data。"},
        {R"({"data":[]})", "下载授权响应缺少 data。"},
        {R"({"data":"x"})", "下载授权响应缺少 data。"},
        {grantBody(url, "2030-01-02T03:04:05Z", "600", R"(,"extra":1)"), broken},
        {grantBody(url, "2030-01-02T03:04:05Z", "0"), broken},
        {grantBody(url, "2030-01-02T03:04:05Z", "86401"), broken},
        {grantBody(url, "2030-01-02T03:04:05Z", "600.0"), broken},
        {grantBody(url, "2030-01-02T03:04:05Z", "6e2"), broken},
        {grantBody(url, "2030-01-02T03:04:05Z", "-1"), broken},
        {grantBody(url, "2030-01-02T03:04:05Z", "\"600\""), broken},
        {grantBody(url, "2030-01-02T03:04:05+01:00"), broken},
        {grantBody(url, "2030-01-02 03:04:05Z"), broken},
        {grantBody(url, "2030-01-02T03:04:05z"), broken},
        {grantBody(url, "2030-1-02T03:04:05Z"), broken},
        {R"({"data":{"url":")" + url + R"(","expires_at":"2030-01-02T03:04:05Z"}})", broken},
        {R"({"data":{"url":1,"expires_at":"2030-01-02T03:04:05Z","ttl_seconds":5}})", broken},
        // A repeated key, in "data" or anywhere else: which copy counts is not defined, so the
        // answer is not the one the contract describes.
        {grantBody(url, "2030-01-02T03:04:05Z", "600", R"(,"ttl_seconds":600)"), broken},
        {grantBody(url, "2030-01-02T03:04:05Z", "600", R"(,"url":")" + url + R"(")"), broken},
        {R"({"data":{},)" + grantBody(url).substr(1), broken},
        {R"({"other":{"a":1,"a":2},)" + grantBody(url).substr(1), broken},
    };
    for (const Case& item : cases) {
        SCOPED_TRACE(item.body);
        server_.clearFaults();
        const AuthorizeOutcome outcome = answeredBody(item.body);
        if (item.message.empty()) {
            ASSERT_TRUE(outcome.grant.has_value()) << outcome.error->what();
            EXPECT_EQ(outcome.grant->signedUrl, url);
            EXPECT_EQ(outcome.grant->manifestUrl, file().url);
        } else {
            expectFailure(outcome, "authorize-invalid", item.message, false);
        }
    }
}

// The accepted form is the manifest URL, then ?sign=, then 1 to 256 letters, digits or hyphens,
// and nothing after that. Case matters in the parameter name, and a second parameter is refused on
// either side of the signature.
TEST_F(DownloadAuthorizerTest, TheSignedUrlMustBeTheManifestUrlPlusOneSignature) {
    const std::string base = file().url;
    // A real URL of the same server, but for another file, so matching the host alone is not
    // enough.
    const std::string other = server_.artifactUrl(file(1).name);
    struct Case {
        std::string url;
        bool accepted;
    };
    const std::vector<Case> cases = {
        {base + "?sign=" + std::string(256, 'Z'), true},
        {base + "?sign=aZ09-", true},
        {base + "?sign=" + std::string(257, 'Z'), false},
        {base + "?sign=", false},
        {base + "?sign=a_b", false},
        {base + "?sign=a.b", false},
        {base + "?sign=a%2Db", false},
        {base + "?sign=abc&x=1", false},
        {base + "?x=1&sign=abc", false},
        {base + "?sign=abc#f", false},
        {base + "?Sign=abc", false},
        {base + "x?sign=abc", false},
        {other + "?sign=abc", false},
        {"http://127.0.0.2" + base.substr(base.find('/', 7)) + "?sign=abc", false},
        {base, false},
    };
    for (const Case& item : cases) {
        SCOPED_TRACE(item.url);
        server_.clearFaults();
        const AuthorizeOutcome outcome = answeredBody(grantBody(item.url));
        if (item.accepted) {
            ASSERT_TRUE(outcome.grant.has_value());
            EXPECT_EQ(outcome.grant->signedUrl, item.url);
        } else {
            expectFailure(outcome, "authorize-invalid", "下载授权地址与版本清单不一致，已拒绝。",
                          false);
        }
    }
    // A manifest URL that already has a query can never be bound.
    ManifestFile queried = file();
    // The answer below is exactly this URL plus ?sign=abc, so it would pass a plain prefix
    // comparison, and it is still refused.
    queried.url += "?v=1";
    server_.clearFaults();
    server_.inject(rs::Endpoint::Authorization,
                   rs::Fault::answer(200, {}, grantBody(queried.url + "?sign=abc")));
    auto authorizer = makeAuthorizer();
    expectFailure(authorize(*authorizer, queried), "authorize-invalid",
                  "下载授权地址与版本清单不一致，已拒绝。", false);
}

}  // namespace
}  // namespace installer
