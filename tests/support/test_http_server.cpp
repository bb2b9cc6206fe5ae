/*
 * Runs a cpp-httplib server on a background thread and passes requests to one dispatch function,
 * which records each and then runs the handler stored for its exact path. Routes, record,
 * generation and stop flag sit in one State behind its mutex. The canned answers are ordinary
 * handlers. Those that wait hold the State weakly and remember the generation in which their
 * request began, so a reset, which raises it, or the destructor wakes and ends them.
 */
#include "support/test_http_server.h"

#include <httplib.h>
#include <zlib.h>

#include <algorithm>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <mutex>
#include <stdexcept>
#include <thread>

namespace installer::test_support {

namespace {

// Changes only A to Z, whatever the locale: 'A' is 65 and becomes 97, 'a'. Other bytes pass
// through unchanged.
std::string lowerAscii(std::string_view text) {
    std::string lower(text);
    for (char& c : lower) {
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c + 32);
        }
    }
    return lower;
}

// cpp-httplib adds the socket addresses to the request's headers; they were never sent.
bool isPseudoHeader(const std::string& name) {
    return name == "REMOTE_ADDR" || name == "REMOTE_PORT" || name == "LOCAL_ADDR" ||
           name == "LOCAL_PORT";
}

}  // namespace

// When a header was sent more than once, the first recorded value is returned.
std::string RecordedRequest::header(std::string_view name) const {
    const std::string wanted = lowerAscii(name);
    for (const auto& [key, value] : headers) {
        if (lowerAscii(key) == wanted) {
            return value;
        }
    }
    return {};
}

// Tells an absent header from one sent with an empty value; header() returns an empty string for
// both.
bool RecordedRequest::hasHeader(std::string_view name) const {
    const std::string wanted = lowerAscii(name);
    return std::ranges::any_of(
        headers, [&](const auto& header) { return lowerAscii(header.first) == wanted; });
}

// Duplicates stay in the list, so a header sent twice appears twice and an exact comparison
// notices it.
std::vector<std::string> RecordedRequest::headerNames() const {
    std::vector<std::string> names;
    for (const auto& header : headers) {
        names.push_back(lowerAscii(header.first));
    }
    std::ranges::sort(names);
    return names;
}

class TestHttpServer::State {
  public:
    httplib::Server server;
    std::thread listener;
    int port = 0;

    // Guards generation, stopping, routes and record. The port needs no lock: it is set before the
    // listener thread starts and only read afterwards.
    mutable std::mutex mutex;
    std::condition_variable released;  // signalled by reset() and on stop
    std::uint64_t generation = 0;      // bumped by reset(): stalls of earlier tests end
    bool stopping = false;
    std::map<std::string, Handler, std::less<>> routes;
    std::vector<RecordedRequest> record;

    void dispatch(const httplib::Request& request, httplib::Response& response) {
        RecordedRequest recorded;
        recorded.method = request.method;
        recorded.path = request.path;
        // The query is cut from the raw target, so its order and escapes stay as sent:
        // "/a?x=1&y=%20" gives "x=1&y=%20". A bare "?" at the end gives an empty query, the same
        // as none.
        const auto question = request.target.find('?');
        if (question != std::string::npos) {
            recorded.query = request.target.substr(question + 1);
        }
        for (const auto& [name, value] : request.headers) {
            if (!isPseudoHeader(name)) {
                recorded.headers.emplace_back(name, value);
            }
        }
        recorded.body = request.body;
        Handler handler;
        {
            // One lock covers recording and lookup, so a reset cannot fall between them. The
            // handler is copied out and runs after the lock is released: the waiting handlers lock
            // this same non-recursive mutex, and a reset may erase the route while the copy is
            // still running.
            std::lock_guard lock(mutex);
            record.push_back(std::move(recorded));
            if (const auto it = routes.find(request.path); it != routes.end()) {
                handler = it->second;
            }
        }
        if (handler) {
            handler(request, response);
        } else {
            // The request is already on record here, so a test can still find calls to paths it
            // did not expect.
            response.status = 404;
            response.set_content("no route", "text/plain");
        }
    }

    // Waits until reset() or stop releases stalls started in `startedIn`, or `limit` passes.
    void waitForRelease(std::uint64_t startedIn, std::chrono::milliseconds limit) {
        std::unique_lock lock(mutex);
        // The condition is checked before sleeping as well as after each wake-up, so a reset that
        // came just before this wait is not missed, and a spurious wake-up does not end it early.
        released.wait_for(lock, limit, [&] { return stopping || generation != startedIn; });
    }

    std::uint64_t currentGeneration() const {
        std::lock_guard lock(mutex);
        return generation;
    }

    // Lets a caller tell a release from a time limit that ran out, since waitForRelease returns
    // nothing.
    bool released_(std::uint64_t startedIn) const {
        std::lock_guard lock(mutex);
        return stopping || generation != startedIn;
    }
};

TestHttpServer::TestHttpServer() : state_(std::make_shared<State>()) {
    State& state = *state_;
    // Idle keep-alive connections of the clients hold a worker each; leave room for many.
    state.server.new_task_queue = [] { return new httplib::ThreadPool(32); };
    state.server.set_keep_alive_timeout(2);
    // A plain reference is enough, because this handler is stored in the server that the State
    // itself owns. A shared pointer here would make the State keep itself alive.
    const auto handler = [&state](const httplib::Request& request, httplib::Response& response) {
        state.dispatch(request, response);
    };
    const char* everyPath = R"(/.*)";
    state.server.Get(everyPath, handler);
    state.server.Post(everyPath, handler);
    state.server.Put(everyPath, handler);
    state.server.Delete(everyPath, handler);
    state.server.Options(everyPath, handler);
    state.server.Patch(everyPath, handler);

    // Binding comes before the thread starts, so the port chosen by the system is known before
    // anyone can ask for a URL.
    state.port = state.server.bind_to_any_port("127.0.0.1");
    if (state.port <= 0) {
        throw std::runtime_error("the test HTTP server cannot bind 127.0.0.1");
    }
    state.listener = std::thread([&state] { state.server.listen_after_bind(); });
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // Polls every millisecond, for up to ten seconds, so that a constructed server already accepts
    // requests and the destructor's stop() acts on a running server.
    while (!state.server.is_running()) {
        if (std::chrono::steady_clock::now() > deadline) {
            throw std::runtime_error("the test HTTP server did not start");
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

// The order matters. The flag is set under the lock so that no waiting response can miss it, and
// waiters are woken before stop() because the listener finishes only after its workers do; a
// stalled worker could otherwise delay the join by up to a minute. Joining last means the listener
// no longer uses the State when it is released.
TestHttpServer::~TestHttpServer() {
    {
        std::lock_guard lock(state_->mutex);
        state_->stopping = true;
    }
    state_->released.notify_all();
    state_->server.stop();
    if (state_->listener.joinable()) {
        state_->listener.join();
    }
}

TestHttpServer& TestHttpServer::shared() {
    static TestHttpServer* server = [] {
        // Runs before the server creates its threads, while the environment can still be changed
        // without racing them.
        clearProxyEnvironment();
        // Never destroyed: stopping a server during static destruction races with the
        // toolkit's and curl's own teardown.
        return new TestHttpServer();
    }();
    return *server;
}

int TestHttpServer::port() const {
    return state_->port;
}

std::string TestHttpServer::url(std::string_view path) const {
    return "http://127.0.0.1:" + std::to_string(state_->port) + std::string(path);
}

void TestHttpServer::reset() {
    {
        std::lock_guard lock(state_->mutex);
        state_->routes.clear();
        state_->record.clear();
        // A response that began in generation 3 sees 4 and ends, while one that begins after this
        // reset remembers 4 and waits normally. Without the number, an old stall could not tell
        // that its test is over.
        ++state_->generation;
    }
    state_->released.notify_all();
}

void TestHttpServer::route(std::string path, Handler handler) {
    std::lock_guard lock(state_->mutex);
    // Routing a path again replaces its handler, so a test can change an answer midway. Requests
    // already dispatched keep the copy they took.
    state_->routes[std::move(path)] = std::move(handler);
}

void TestHttpServer::respond(std::string path, int status, std::string body,
                             std::string contentType,
                             std::vector<std::pair<std::string, std::string>> headers) {
    route(std::move(path),
          [status, body = std::move(body), contentType = std::move(contentType),
           headers = std::move(headers)](const httplib::Request&, httplib::Response& response) {
              response.status = status;
              for (const auto& [name, value] : headers) {
                  response.set_header(name.c_str(), value);
              }
              // With an empty body no content is set, so the content type is not used either.
              if (!body.empty()) {
                  response.set_content(body, contentType.c_str());
              }
          });
}

void TestHttpServer::redirect(std::string path, int status, std::string location) {
    // The location is sent unchanged, so it can be relative, point to another server or be
    // malformed on purpose.
    route(std::move(path), [status, location = std::move(location)](const httplib::Request&,
                                                                    httplib::Response& response) {
        response.status = status;
        response.set_header("Location", location);
    });
}

// The first chunk goes out at once and each later one waits for the interval: 10 bytes in chunks
// of 4 are sent as 4, 4 and 2 with two waits. The chunk size must be above zero, or the offset
// never advances.
void TestHttpServer::respondSlowly(std::string path, std::string body, std::size_t chunkBytes,
                                   std::chrono::milliseconds interval) {
    auto shared = std::make_shared<const std::string>(std::move(body));
    // Held weakly because the State owns the routes; a strong pointer inside a route would form a
    // cycle and the State would never be freed.
    std::weak_ptr<State> weak = state_;
    route(std::move(path), [shared, chunkBytes, interval, weak](const httplib::Request&,
                                                                httplib::Response& response) {
        const auto state = weak.lock();
        // Read when the request arrives, not when the route is added, so the response belongs to
        // the test that is running then.
        const std::uint64_t generation = state ? state->currentGeneration() : 0;
        response.set_content_provider(
            shared->size(), "application/octet-stream",
            [shared, chunkBytes, interval, weak, generation](std::size_t offset, std::size_t length,
                                                             httplib::DataSink& sink) {
                if (offset != 0) {
                    const auto owner = weak.lock();
                    if (!owner) {
                        return false;
                    }
                    // The release wait doubles as the timer: running out of time means send the
                    // next chunk, while a release ends the response with its body incomplete.
                    owner->waitForRelease(generation, interval);
                    if (owner->released_(generation)) {
                        return false;
                    }
                }
                const std::size_t count = std::min({chunkBytes, length, shared->size() - offset});
                return sink.write(shared->data() + offset, count);
            });
    });
}

// The first provider call sends the head and the next one waits, so the declared length must
// exceed the head, or the body is complete and no second call comes. With an empty head the first
// call already waits, and the client sees only the response headers.
void TestHttpServer::stall(std::string path, std::string head, std::size_t declaredLength) {
    std::weak_ptr<State> weak = state_;
    route(std::move(path), [head = std::move(head), declaredLength, weak](
                               const httplib::Request&, httplib::Response& response) {
        const auto state = weak.lock();
        const std::uint64_t generation = state ? state->currentGeneration() : 0;
        response.set_content_provider(
            declaredLength, "application/octet-stream",
            [head, weak, generation](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                if (offset == 0 && !head.empty()) {
                    return sink.write(head.data(), head.size());
                }
                if (const auto owner = weak.lock()) {
                    owner->waitForRelease(generation, std::chrono::minutes(1));
                }
                // Released or timed out, the response ends the same way: the connection drops
                // before the declared length is reached.
                return false;
            });
    });
}

void TestHttpServer::closeEarly(std::string path, std::string sent,
                                std::optional<std::size_t> declaredLength) {
    route(std::move(path), [sent = std::move(sent), declaredLength](const httplib::Request&,
                                                                    httplib::Response& response) {
        // A provider that returns false makes cpp-httplib drop the connection mid-body.
        if (declaredLength) {
            response.set_content_provider(
                *declaredLength, "application/octet-stream",
                [sent](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                    // The offset is zero only until something has been sent, so the second call
                    // ends the response. With 10 bytes sent and 100 declared, the client sees the
                    // connection close 90 bytes short.
                    if (offset == 0 && !sent.empty()) {
                        return sink.write(sent.data(), sent.size());
                    }
                    return false;
                });
        } else {
            // A chunked body ends properly only when sink.done() is called. It is never called
            // here, so the client can tell that the body was cut off.
            response.set_chunked_content_provider(
                "application/octet-stream", [sent](std::size_t offset, httplib::DataSink& sink) {
                    if (offset == 0 && !sent.empty()) {
                        return sink.write(sent.data(), sent.size());
                    }
                    return false;
                });
        }
    });
}

void TestHttpServer::respondGzip(std::string path, std::string plain, std::string contentType) {
    // The body is compressed before it is handed on, so Content-Length counts the compressed
    // bytes.
    respond(std::move(path), 200, gzip(plain), std::move(contentType),
            {{"Content-Encoding", "gzip"}});
}

std::vector<RecordedRequest> TestHttpServer::requests() const {
    std::lock_guard lock(state_->mutex);
    return state_->record;
}

std::vector<RecordedRequest> TestHttpServer::requestsTo(std::string_view path) const {
    std::vector<RecordedRequest> matching;
    // requests() returns a copy, so moving elements out of it leaves the record intact. The path
    // is compared without the query: "/a" also matches a request for "/a?x=1".
    for (auto& request : requests()) {
        if (request.path == path) {
            matching.push_back(std::move(request));
        }
    }
    return matching;
}

std::string TestHttpServer::bytesOfSize(std::size_t size) {
    std::string bytes(size, '\0');
    // The start value must not be zero, since xorshift would then yield only zeros. As it is
    // fixed, a shorter result is always a prefix of a longer one.
    std::uint32_t value = 2463534242u;  // xorshift: cheap, deterministic, no short period
    for (char& byte : bytes) {
        value ^= value << 13;
        value ^= value >> 17;
        value ^= value << 5;
        byte = static_cast<char>(value & 0xff);
    }
    return bytes;
}

std::string TestHttpServer::gzip(std::string_view plain) {
    z_stream stream{};
    // 15 + 16: a gzip wrapper instead of a zlib one.
    if (deflateInit2(&stream, Z_BEST_COMPRESSION, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) !=
        Z_OK) {
        throw std::runtime_error("deflateInit2 failed");
    }
    // The buffer is at least as large as deflateBound's worst case, so a single deflate call can
    // finish the stream; any result but Z_STREAM_END is therefore an error.
    std::string compressed(deflateBound(&stream, static_cast<uLong>(plain.size())) + 32, '\0');
    // zlib's input pointer is not const by default, but deflate only reads through it.
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(plain.data()));
    stream.avail_in = static_cast<uInt>(plain.size());
    stream.next_out = reinterpret_cast<Bytef*>(compressed.data());
    stream.avail_out = static_cast<uInt>(compressed.size());
    const int result = deflate(&stream, Z_FINISH);
    compressed.resize(stream.total_out);
    // Frees zlib's state before the result is checked, so the throw below does not leak it.
    deflateEnd(&stream);
    if (result != Z_STREAM_END) {
        throw std::runtime_error("deflate failed");
    }
    return compressed;
}

// The no_proxy names go too, so no exception list from the caller's shell affects a test. On
// Windows, setting a variable to an empty string removes it.
void clearProxyEnvironment() {
    for (const char* name : {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY", "all_proxy",
                             "ALL_PROXY", "no_proxy", "NO_PROXY"}) {
#ifdef _WIN32
        // WinHTTP takes its proxy from the system's settings, but the variables go all the same.
        _putenv_s(name, "");
#else
        unsetenv(name);
#endif
    }
}

}  // namespace installer::test_support
