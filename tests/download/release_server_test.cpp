// The release server the download tests and the demo rely on: ranges, ETags, preconditions,
// signatures and the faults tests switch on.
#include "release_server.h"
#include "url_signature.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include <chrono>
#include <string>

#include "support/release_files.h"
#include "support/test_http_server.h"

namespace installer {
namespace {

namespace rs = release_server;
using test_support::ReleaseFiles;
using test_support::TestHttpServer;

// Serves one 5000-byte file, so valid offsets run from 0 to 4999. Each test gets its own server,
// which means faults and settings need no undoing at the end.
class ReleaseServerTest : public ::testing::Test {
  protected:
    ReleaseServerTest()
        : content_(TestHttpServer::bytesOfSize(5000)),
          files_({{"Setup.exe", content_}}),
          server_(files_.package()),
          client_("127.0.0.1", server_.port()) {}

    // The client is already bound to host and port and takes just the path and query, so the
    // origin is cut off the front of the signed URL.
    std::string signedPath() const {
        return server_.signedUrl("Setup.exe").substr(server_.origin().size());
    }
    // The strong form: the file's SHA-256 in double quotes, without a W/ prefix.
    std::string etag() const { return "\"" + files_.package().files[0].sha256 + "\""; }
    // The result is empty when the transfer itself fails; an HTTP error such as 403 still yields a
    // response with a status.
    httplib::Result get(const httplib::Headers& headers = {}) {
        return client_.Get(signedPath().c_str(), headers);
    }

    // Members are initialised in the order declared here, and each initialiser uses an earlier
    // one: the content feeds the files, their package feeds the server, and its port feeds the
    // client. Reordering them would read objects not yet built.
    std::string content_;
    ReleaseFiles files_;
    rs::ReleaseServer server_;
    httplib::Client client_;
};

TEST_F(ReleaseServerTest, ServesTheWholeFileWithAStrongETag) {
    const auto response = get();
    ASSERT_TRUE(response);
    EXPECT_EQ(response->status, 200);
    EXPECT_EQ(response->body, content_);
    EXPECT_EQ(response->get_header_value("ETag"), etag());
    // The declared length is what lets a client notice a body that was cut short.
    EXPECT_EQ(response->get_header_value("Content-Length"), "5000");
    EXPECT_FALSE(response->has_header("Content-Range"));
}

// A paced artifact arrives whole, and no sooner than its rate allows (the lower bound is the
// server's own sleeping, not a timing of this machine).
TEST(ReleaseServerPacing, AnArtifactRateSlowsTheBodyAndKeepsItWhole) {
    const std::string content = TestHttpServer::bytesOfSize(40000);
    const ReleaseFiles files({{"Setup.exe", content}});
    rs::ServerOptions options;
    // The rate is set before the server is constructed with these options.
    options.artifactBytesPerSecond = 50000;
    rs::ReleaseServer server(files.package(), options);
    httplib::Client client("127.0.0.1", server.port());
    const auto started = std::chrono::steady_clock::now();
    // Starting at 15000 leaves 40000 - 15000 = 25000 bytes to send, so pacing is tested together
    // with a range.
    const auto response =
        client.Get(server.signedUrl("Setup.exe").substr(server.origin().size()).c_str(),
                   httplib::Headers{{"Range", "bytes=15000-"}});
    const auto took = std::chrono::steady_clock::now() - started;
    ASSERT_TRUE(response);
    EXPECT_EQ(response->status, 206);
    EXPECT_EQ(response->body, content.substr(15000));
    EXPECT_GE(took, std::chrono::milliseconds(500));  // 25000 bytes at 50000 a second
}

TEST_F(ReleaseServerTest, AnswersRangesWithTheExactContentRange) {
    struct Case {
        std::string range;
        std::size_t first;
        std::size_t last;
    };
    // An open end means the last byte, 4999, and an end past the file is cut back to it: 10-99999
    // becomes 10-4999.
    for (const Case& item : {Case{"bytes=1000-", 1000, 4999}, Case{"bytes=0-0", 0, 0},
                             Case{"bytes=4999-", 4999, 4999}, Case{"bytes=10-99999", 10, 4999}}) {
        SCOPED_TRACE(item.range);
        const auto response = get({{"Range", item.range}, {"If-Match", etag()}});
        ASSERT_TRUE(response);
        EXPECT_EQ(response->status, 206);
        EXPECT_EQ(
            response->get_header_value("Content-Range"),
            "bytes " + std::to_string(item.first) + "-" + std::to_string(item.last) + "/5000");
        // Both ends are inclusive, hence the + 1: the range 0-0 is one byte long.
        EXPECT_EQ(response->body, content_.substr(item.first, item.last - item.first + 1));
    }
    for (const std::string range : {"bytes=5000-", "bytes=7000-8000"}) {
        const auto response = get({{"Range", range}});
        ASSERT_TRUE(response);
        EXPECT_EQ(response->status, 416) << range;
        EXPECT_EQ(response->get_header_value("Content-Range"), "bytes */5000");
    }
}

TEST_F(ReleaseServerTest, IfMatchNamingAnotherCopyFailsThePrecondition) {
    // The range is valid, yet the answer is 412: the precondition is decided before the range is
    // served.
    EXPECT_EQ(get({{"If-Match", "\"other\""}, {"Range", "bytes=10-"}})->status, 412);
    // If-Match uses strong comparison, so a weak tag does not match even with the same hash.
    EXPECT_EQ(get({{"If-Match", "W/" + etag()}})->status, 412);
    // One matching tag in the list is enough, and "*" accepts whatever copy exists.
    EXPECT_EQ(get({{"If-Match", "\"other\", " + etag()}})->status, 200);
    EXPECT_EQ(get({{"If-Match", "*"}})->status, 200);
}

TEST_F(ReleaseServerTest, ArtifactsNeedAValidUnexpiredSignature) {
    const std::string path = "/artifacts/1.4.0/Setup.exe";
    const auto statusOf = [&](const std::string& target) { return client_.Get(target)->status; };
    EXPECT_EQ(statusOf(path), 403);
    EXPECT_EQ(statusOf(signedPath()), 200);
    // A single added character spoils the signature, and so does an additional query parameter
    // after it.
    EXPECT_EQ(statusOf(signedPath() + "0"), 403);
    EXPECT_EQ(statusOf(signedPath() + "&x=1"), 403);
    // One second in the past is enough to count as expired, even though the signature itself is
    // genuine.
    const std::int64_t past = rs::unixNow() - 1;
    EXPECT_EQ(statusOf(path + "?sign=" + server_.signatureFor(path, past)), 403);
    // A signature of one file does not open another.
    EXPECT_EQ(statusOf("/artifacts/1.4.0/Other.exe?sign=" + server_.signatureFor(path, past + 60)),
              404);
    // With the check switched off, the bare path that gave 403 at the start opens.
    server_.setRequireSignature(false);
    EXPECT_EQ(statusOf(path), 200);
}

TEST_F(ReleaseServerTest, RangeAndIdentityFaultsChangeOnlyWhatTheyName) {
    struct Case {
        rs::Fault::Kind kind;
        std::string contentRange;
        std::string etag;
    };
    const std::string strong = etag();
    const std::string sha = files_.package().files[0].sha256;
    // The honest answer is "bytes 1000-4999/5000" with the strong ETag. Each row departs from it
    // in one field, and the body check below shows that the bytes sent stay correct.
    for (const Case& item : {
             Case{rs::Fault::Kind::WrongRangeStart, "bytes 1001-4999/5000", strong},
             Case{rs::Fault::Kind::WrongRangeEnd, "bytes 1000-4998/5000", strong},
             Case{rs::Fault::Kind::WrongRangeTotal, "bytes 1000-4999/5001", strong},
             Case{rs::Fault::Kind::UnknownRangeTotal, "bytes 1000-4999/*", strong},
             Case{rs::Fault::Kind::ChangedETag, "bytes 1000-4999/5000", "\"" + sha + "-changed\""},
             Case{rs::Fault::Kind::WeakETag, "bytes 1000-4999/5000", "W/" + strong},
         }) {
        server_.inject(rs::Endpoint::Artifact, rs::Fault::of(item.kind));
        // The changed copy ignores If-Match like a server whose file was replaced.
        const auto response = get({{"Range", "bytes=1000-"}, {"If-Match", strong}});
        ASSERT_TRUE(response);
        EXPECT_EQ(response->status, 206);
        EXPECT_EQ(response->get_header_value("Content-Range"), item.contentRange);
        EXPECT_EQ(response->get_header_value("ETag"), item.etag);
        EXPECT_EQ(response->body, content_.substr(1000));
        // One request only: the next one is normal again.
        EXPECT_EQ(get({{"Range", "bytes=1000-"}})->get_header_value("Content-Range"),
                  "bytes 1000-4999/5000");
    }
}

TEST_F(ReleaseServerTest, BodyFaultsCutStretchOrEncodeTheBody) {
    server_.inject(rs::Endpoint::Artifact, rs::Fault::of(rs::Fault::Kind::Gzip));
    auto response = get();
    ASSERT_TRUE(response);
    EXPECT_EQ(response->get_header_value("Content-Encoding"), "gzip");

    // 5000 + 10 = 5010 bytes arrive. Without a Content-Length the client cannot see the surplus
    // coming, and the genuine content still comes first.
    server_.inject(rs::Endpoint::Artifact, rs::Fault::of(rs::Fault::Kind::ExtraBytes, 10));
    response = get();
    ASSERT_TRUE(response);
    EXPECT_FALSE(response->has_header("Content-Length"));
    EXPECT_EQ(response->body.size(), 5010u);
    EXPECT_EQ(response->body.substr(0, 5000), content_);

    for (const auto kind : {rs::Fault::Kind::DropAfter, rs::Fault::Kind::DropAfterChunked}) {
        server_.inject(rs::Endpoint::Artifact, rs::Fault::of(kind, 1234));
        std::string received;
        // A failed transfer returns no response to read a body from, so the receiver collects the
        // bytes as they arrive. Returning true keeps the transfer going until the server cuts it.
        const auto cut = client_.Get(signedPath().c_str(), [&](const char* data, std::size_t size) {
            received.append(data, size);
            return true;
        });
        EXPECT_FALSE(cut) << "the transfer must not complete";
        EXPECT_EQ(received, content_.substr(0, 1234));
    }
}

TEST_F(ReleaseServerTest, StatusFaultsCountDownAndRequestsAreRecorded) {
    // Faults queue up in the order injected. The last argument makes the first one serve two
    // requests, so the sequence is 403, 403, 429 and then a normal 200.
    server_.inject(rs::Endpoint::Artifact, rs::Fault::answer(403, {}, {}, 2));
    server_.inject(rs::Endpoint::Artifact, rs::Fault::retryAfter(429, "7"));
    EXPECT_EQ(get()->status, 403);
    EXPECT_EQ(get()->status, 403);
    const auto limited = get();
    EXPECT_EQ(limited->status, 429);
    EXPECT_EQ(limited->get_header_value("Retry-After"), "7");
    EXPECT_EQ(get()->status, 200);

    const auto requests = server_.requestsAt(rs::Endpoint::Artifact);
    // Requests answered by a fault are recorded too, which makes four. The path is stored without
    // the query, which has a field of its own.
    ASSERT_EQ(requests.size(), 4u);
    EXPECT_EQ(requests[0].method, "GET");
    EXPECT_EQ(requests[0].path, "/artifacts/1.4.0/Setup.exe");
    EXPECT_TRUE(requests[0].query.starts_with("sign="));
    // clearFaults also empties the request log, so the entries are copied and checked before this
    // call.
    server_.clearFaults();
    EXPECT_TRUE(server_.requests().empty());
}

TEST_F(ReleaseServerTest, TheAuthorizationApiChecksTheRequestAgainstTheServedManifest) {
    const auto post = [&](const std::string& body) {
        return client_.Post("/installer/v1/download-url", body, "application/json")->status;
    };
    EXPECT_EQ(client_.Get("/installer/prod/stable.json")->body, server_.manifestText());
    // Name and hash are pasted in without JSON escaping, so they must not contain quotes or
    // backslashes.
    const auto body = [](const std::string& name, const std::string& sha) {
        return R"({"arch":"x64","manifest_sha256":")" + sha + R"(","name":")" + name +
               R"(","platform":"windows","version":"1.4.0"})";
    };
    // Text that is not JSON and JSON with missing fields get the same 400.
    EXPECT_EQ(post("not json"), 400);
    EXPECT_EQ(post(R"({"name":"Setup.exe"})"), 400);
    // Both name and hash are wrong here, and the 404 shows that the unknown name decides.
    EXPECT_EQ(post(body("Other.exe", "00")), 404);
    // A known name with a hash that is not the served manifest's gives 409, so a client holding
    // another manifest can be told apart from one asking for an unknown file.
    EXPECT_EQ(post(body("Setup.exe", std::string(64, '0'))), 409);
    EXPECT_EQ(server_.requestsTo("/installer/v1/download-url").back().body,
              body("Setup.exe", std::string(64, '0')));
}

TEST_F(ReleaseServerTest, TheFullPackagePageLinksTheSignedInstaller) {
    const auto page = client_.Get("/installer/v1/full/windows/x64");
    ASSERT_TRUE(page);
    EXPECT_EQ(page->status, 200);
    const std::string link = server_.artifactUrl("Setup.exe") + "?sign=";
    const auto at = page->body.find(link);
    ASSERT_NE(at, std::string::npos) << page->body;
    // The link ends at the next double quote, so the page has to keep the URL inside a quoted
    // attribute.
    const std::string url = page->body.substr(at, page->body.find('"', at) - at);
    // Fetching the extracted link proves that its signature is valid, which the text match alone
    // would not.
    EXPECT_EQ(client_.Get(url.substr(server_.origin().size()).c_str())->status, 200);
    EXPECT_EQ(client_.Get("/installer/v1/full/macos/arm64")->status, 404);
}

}  // namespace
}  // namespace installer
