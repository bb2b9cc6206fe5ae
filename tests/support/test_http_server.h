#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace httplib {
struct Request;
struct Response;
}  // namespace httplib

// A real HTTP server on 127.0.0.1 (port chosen by the system) for tests that talk HTTP.
//
//   auto& server = installer::test_support::TestHttpServer::shared();  // started once per binary
//   server.reset();                                     // in SetUp: no routes, no record
//   server.respond("/feed.json", 200, R"({"a":1})", "application/json");
//   ... point the code under test at server.url("/feed.json") ...
//   EXPECT_EQ(server.requests().at(0).header("Accept"), "application/json");
//
// Routes are exact paths (the query is not part of the match) and answer every method; a path
// without a route answers 404. Each canned route below injects one behaviour or fault. Every
// request is recorded (method, path, query, headers, body) before its route runs, so tests can
// assert exactly what the program sent. All members are thread-safe.
//
// Note: cpp-httplib compresses a text-like body (text/*, JSON, XML, JavaScript) on its own when
// the client sends "Accept-Encoding: gzip"; give such routes a binary content type when that
// matters.
//
// Tests must not reach the server through a proxy: call clearProxyEnvironment() first (shared()
// does it), since curl honours the lower-case http_proxy and ALL_PROXY even for 127.0.0.1.
namespace installer::test_support {

struct RecordedRequest {
    std::string method;
    std::string path;   // without the query
    std::string query;  // raw text after "?", empty when none
    std::vector<std::pair<std::string, std::string>> headers;  // names as the client spelled them
    std::string body;

    // Value of header `name` (case-insensitive), empty when absent.
    std::string header(std::string_view name) const;
    bool hasHeader(std::string_view name) const;
    // Header names, lower-cased and sorted: for asserting the exact set a client sent.
    std::vector<std::string> headerNames() const;
};

class TestHttpServer {
  public:
    using Handler = std::function<void(const httplib::Request&, httplib::Response&)>;

    // Starts listening on 127.0.0.1, port 0. Throws std::runtime_error when it cannot.
    TestHttpServer();
    // Releases every stalled response and stops the server.
    ~TestHttpServer();
    TestHttpServer(const TestHttpServer&) = delete;
    TestHttpServer& operator=(const TestHttpServer&) = delete;

    // The server shared by every test of the executable (also clears the proxy variables).
    static TestHttpServer& shared();

    int port() const;
    // "http://127.0.0.1:<port>" + path.
    std::string url(std::string_view path) const;

    // Removes every route, forgets the record and releases responses stalled by earlier tests.
    void reset();

    // Any behaviour: the handler fills in the cpp-httplib response.
    void route(std::string path, Handler handler);

    // `status` with `body` (Content-Length set) and extra headers.
    void respond(std::string path, int status, std::string body = {},
                 std::string contentType = "application/octet-stream",
                 std::vector<std::pair<std::string, std::string>> headers = {});
    // `status` (3xx) with "Location: location" and an empty body.
    void redirect(std::string path, int status, std::string location);
    // 200 with `body` and its Content-Length, sent `chunkBytes` at a time with `interval` between
    // chunks.
    void respondSlowly(std::string path, std::string body, std::size_t chunkBytes,
                       std::chrono::milliseconds interval);
    // 200 declaring Content-Length `declaredLength`, sends `head`, then sends nothing more until
    // reset() or the server stops (at most one minute).
    void stall(std::string path, std::string head, std::size_t declaredLength);
    // 200 that sends `sent` and then closes the connection: with Content-Length `declaredLength`
    // (larger than `sent`) when given, else chunked, without the terminating chunk.
    void closeEarly(std::string path, std::string sent, std::optional<std::size_t> declaredLength);
    // 200 with "Content-Encoding: gzip" and `plain` compressed with gzip as the body.
    // (A binary type by default: cpp-httplib itself gzips text-like bodies such as JSON again
    // when the client sends "Accept-Encoding: gzip".)
    void respondGzip(std::string path, std::string plain,
                     std::string contentType = "application/octet-stream");

    // Every request received since the last reset(), in arrival order.
    std::vector<RecordedRequest> requests() const;
    // Those for `path` only.
    std::vector<RecordedRequest> requestsTo(std::string_view path) const;

    // `size` bytes of a fixed, non-repeating-looking pattern (not all one byte).
    static std::string bytesOfSize(std::size_t size);
    // gzip of `plain`, as an HTTP gzip body.
    static std::string gzip(std::string_view plain);

  private:
    class State;
    std::shared_ptr<State> state_;
};

// Unsets every proxy environment variable (http_proxy, https_proxy, all_proxy, no_proxy, in both
// spellings). Not thread-safe: call before threads that read the environment run.
void clearProxyEnvironment();

}  // namespace installer::test_support
