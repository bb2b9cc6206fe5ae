/*
 * Runs real requests against a shared test HTTP server and compares what the caller is told with
 * what the server received. A test creates a request with a Recorder as its handler, starts it and
 * pumps events until an end state for the request's id is recorded. Queued notifications are
 * handled while the pump runs, so waiting without pumping would show none of them. Some tests
 * handle data on the network thread instead, which is why the Recorder locks its list.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/support/wine_host.h"
#include "platform/web_policy.h"
#include "platform/web_request.h"
#include "platform/web_session.h"
#include "support/refusing_port.h"
#include "support/test_http_server.h"
#include "support/wx_event_pump.h"

namespace installer::platform {
namespace {

using namespace std::chrono_literals;
using test_support::TestHttpServer;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using State = WebRequest::State;

// Copies of what a notification carried, as the event object does not outlive its handling.
// `thread` is the thread the handler ran on, not necessarily the one that posted the event.
struct Seen {
    int id;
    State state;
    WebResponse response;
    std::string data;
    bool isData;
    std::thread::id thread;
};

// Records every notification it gets, in order, with the thread that handled it.
class Recorder : public wxEvtHandler {
  public:
    Recorder() {
        Bind(EVT_WEB_REQUEST_STATE, [this](WebRequestEvent& event) { record(event, false); });
        Bind(EVT_WEB_REQUEST_DATA, [this](WebRequestEvent& event) { record(event, true); });
    }

    // Returns a copy, so callers can loop over it without the lock while the network thread goes
    // on appending.
    std::vector<Seen> seen() const {
        std::lock_guard lock(mutex_);
        return seen_;
    }

    // The first state notification other than Active counts as the end. Gives nothing while the
    // request is still running or when it was stopped silently.
    std::optional<Seen> endOf(int id) const {
        for (const Seen& event : seen()) {
            if (!event.isData && event.id == id && event.state != State::Active) {
                return event;
            }
        }
        return std::nullopt;
    }

    // Joins the data pieces in the order they were recorded. The result stays empty for a request
    // whose body is kept in memory, since that mode posts no data notifications.
    std::string bodyOf(int id) const {
        std::string body;
        for (const Seen& event : seen()) {
            if (event.isData && event.id == id) {
                body += event.data;
            }
        }
        return body;
    }

    // Both hooks run on the thread that handles the notification, for `onData` possibly the
    // network thread. Set them before start(), as nothing guards them against a change during the
    // transfer.
    std::function<void(WebRequestEvent&)> onData;
    std::function<void(WebRequestEvent&)> onActive;

  private:
    void record(WebRequestEvent& event, bool isData) {
        {
            std::lock_guard lock(mutex_);
            seen_.push_back({event.GetId(), event.state(), event.response(), event.data(), isData,
                             std::this_thread::get_id()});
        }
        // The lock is released before a hook runs. A hook that reads the recorder, or causes
        // another notification on the same thread, would otherwise lock a non-recursive mutex
        // twice.
        if (isData && onData) {
            onData(event);
        }
        if (!isData && event.state() == State::Active && onActive) {
            onActive(event);
        }
    }

    mutable std::mutex mutex_;
    std::vector<Seen> seen_;
};

// Handles data notifications where they are posted (the network thread), the way a service that
// writes the body to disk as it arrives does; everything else goes to the queue.
class NetworkThreadRecorder : public Recorder {
  public:
    void QueueEvent(wxEvent* event) override {
        // QueueEvent takes ownership of the event, so after handling it in place this override has
        // to delete it. State notifications take the usual way through the queue and reach the
        // thread that pumps.
        if (event->GetEventType() == EVT_WEB_REQUEST_DATA) {
            ProcessEvent(*event);
            delete event;
            return;
        }
        Recorder::QueueEvent(event);
    }
};

class WebRequestTest : public ::testing::Test {
  protected:
    void SetUp() override { server.reset(); }

    // Runs the request's notifications until it has ended.
    std::optional<Seen> runToEnd(const Recorder& recorder, int id) {
        // Gives up after 20 seconds; the result is then empty, which callers turn into a test
        // failure instead of a hang.
        pump.runUntil([&] { return recorder.endOf(id).has_value(); }, 20s);
        return recorder.endOf(id);
    }

    // `session` is declared last and so destroyed first, while the pump and the server reference
    // are still there.
    test_support::WxEventPump pump;
    TestHttpServer& server = TestHttpServer::shared();
    WebSession session;
};

TEST_F(WebRequestTest, SendsExactlyTheHeadersTheCallerSets) {
    struct Case {
        const char* name;
        std::vector<std::pair<std::string, std::string>> headers;
        std::optional<std::string> body;
        const char* method;
        std::vector<std::string> expectedNames;
    };
    // The names are in sorted order because the comparison below is ordered. They are also
    // complete: a header added by the HTTP library, such as curl's own Accept, fails the row. The
    // last body has 2,097,152 bytes, and the absence of "expect" from its list shows that curl's
    // Expect header is held back.
    const std::vector<Case> cases = {
        {"no header at all", {}, std::nullopt, "GET", {"host"}},
        {"three headers",
         {{"Accept", "application/json"},
          {"Cache-Control", "no-cache, no-store"},
          {"Pragma", "no-cache"}},
         std::nullopt,
         "GET",
         {"accept", "cache-control", "host", "pragma"}},
        {"a body",
         {{"Accept", "application/json"}},
         R"({"a":1})",
         "POST",
         {"accept", "content-length", "content-type", "host"}},
        {"an empty body", {}, "", "POST", {"content-length", "content-type", "host"}},
        {"a body above curl's Expect threshold",
         {},
         std::string(2 * 1024 * 1024, 'x'),
         "POST",
         {"content-length", "content-type", "host"}},
    };
    server.respond("/headers", 200, "ok", "text/plain");
    int id = 0;
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        // Without this reset the requests of earlier rows would still be counted, and the check
        // for exactly one request would fail from the second row on. The answer is registered
        // again afterwards.
        server.reset();
        server.respond("/headers", 200, "ok", "text/plain");
        Recorder recorder;
        WebRequest request = session.createRequest(&recorder, server.url("/headers"), ++id);
        ASSERT_TRUE(request.isOk());
        for (const auto& [name, value] : row.headers) {
            request.setHeader(name, value);
        }
        if (row.body) {
            request.setData(*row.body, "application/json");
        }
        request.start();
        const auto end = runToEnd(recorder, id);
        ASSERT_TRUE(end.has_value());
        EXPECT_EQ(end->state, State::Completed);

        const auto received = server.requestsTo("/headers");
        ASSERT_EQ(received.size(), 1u);
        EXPECT_EQ(received[0].method, row.method);
        std::vector<std::string> expectedNames = row.expectedNames;
#ifdef _WIN32
        // WinHTTP always says how the connection is kept (hop-by-hop); nothing else of its own.
        expectedNames.emplace_back("connection");
        // "connection" was appended at the end, so the list is sorted again: accept, host,
        // connection becomes accept, connection, host.
        std::ranges::sort(expectedNames);
#endif
        EXPECT_THAT(received[0].headerNames(), ElementsAreArray(expectedNames));
        for (const auto& [name, value] : row.headers) {
            EXPECT_EQ(received[0].header(name), value) << name;
        }
        if (row.body) {
            EXPECT_EQ(received[0].body, *row.body);
            EXPECT_EQ(received[0].header("Content-Type"), "application/json");
        }
    }
}

TEST_F(WebRequestTest, NeverFollowsARedirect) {
    server.redirect("/moved", 302, server.url("/target"));
    server.respond("/target", 200, "followed", "text/plain");
    Recorder recorder;
    // The query is part of the check: the response must report the URL as requested, with "?x=1",
    // and not the redirect's target.
    WebRequest request = session.createRequest(&recorder, server.url("/moved?x=1"), 7);
    request.start();

    const auto end = runToEnd(recorder, 7);
    ASSERT_TRUE(end.has_value());
    EXPECT_EQ(end->state, State::Completed);
    EXPECT_EQ(end->response.status(), 302);
    EXPECT_EQ(end->response.header("location"), server.url("/target"));
    EXPECT_EQ(end->response.url(), server.url("/moved?x=1"));
    // The handle gives the same response as the end notification, so callers may read either one
    // after the end.
    EXPECT_EQ(request.response().status(), 302);
    // The 302 alone could also come from a stack that followed the redirect and reported the first
    // answer; that the target was never asked for rules this out.
    EXPECT_TRUE(server.requestsTo("/target").empty());
}

TEST_F(WebRequestTest, DeliversAnEncodedBodyUndecoded) {
    const std::string plain(20000, 'a');
    server.respondGzip("/packed", plain);
    for (const bool callerAsksForGzip : {false, true}) {
        SCOPED_TRACE(callerAsksForGzip ? "caller sets Accept-Encoding" : "no Accept-Encoding");
        server.reset();
        server.respondGzip("/packed", plain);
        Recorder recorder;
        WebRequest request = session.createRequest(&recorder, server.url("/packed"), 1);
        // With no storage the body comes as data notifications, which bodyOf() joins. That gives
        // the bytes as they arrived, to be compared with the packed form.
        request.setStorage(WebRequest::Storage::None);
        if (callerAsksForGzip) {
            request.setHeader("Accept-Encoding", "gzip");
        }
        request.start();
        const auto end = runToEnd(recorder, 1);
        ASSERT_TRUE(end.has_value());
        EXPECT_EQ(end->state, State::Completed);
        EXPECT_EQ(end->response.header("Content-Encoding"), "gzip");
        EXPECT_EQ(recorder.bodyOf(1), TestHttpServer::gzip(plain));
        // The count is that of the packed bytes received, far fewer than the 20,000 characters
        // they unpack to.
        EXPECT_EQ(request.bytesReceived(), TestHttpServer::gzip(plain).size());
        // The header reaches the server just when the caller set it. A stack that asks for gzip by
        // itself would fail the first pass.
        EXPECT_EQ(server.requests().at(0).hasHeader("Accept-Encoding"), callerAsksForGzip);
    }
}

TEST_F(WebRequestTest, EndStateFollowsTheStatus) {
    struct Case {
        int status;
        State expected;
    };
    // An HTTP error is still a completed exchange: 404 and 500 end as Completed like 200. Of the
    // statuses here, 401 and 407 alone end as Unauthorized, since they ask for credentials.
    const Case cases[] = {{200, State::Completed},    {204, State::Completed},
                          {404, State::Completed},    {500, State::Completed},
                          {401, State::Unauthorized}, {407, State::Unauthorized}};
    int id = 100;
    for (const Case& row : cases) {
        SCOPED_TRACE(row.status);
        // A 204 answer has no body by the HTTP rules, so it is given an empty one.
        server.respond("/status", row.status, row.status == 204 ? "" : "body", "text/plain",
                       {{"X-Reply", "one"}, {"x-reply", "two"}});
        Recorder recorder;
        WebRequest request = session.createRequest(&recorder, server.url("/status"), ++id);
        request.start();
        const auto end = runToEnd(recorder, id);
        ASSERT_TRUE(end.has_value());
        EXPECT_EQ(end->state, row.expected) << toString(end->state);
        EXPECT_EQ(request.state(), row.expected);
        EXPECT_EQ(end->response.status(), row.status);
        // Repeated header: the last value wins, whatever the spelling.
        EXPECT_EQ(end->response.header("X-REPLY"), "two");
        EXPECT_FALSE(end->response.hasHeader("X-Absent"));
    }
}

TEST_F(WebRequestTest, KeepsTheBodyInMemoryWhenAskedTo) {
    // One byte more than 1 MiB (1024 * 1024 + 1), so the body does not end on a round buffer size.
    const std::string body = TestHttpServer::bytesOfSize(1048577);
    server.respond("/big", 200, body);
    Recorder recorder;
    WebRequest request = session.createRequest(&recorder, server.url("/big"), 3);
    request.start();
    const auto end = runToEnd(recorder, 3);
    ASSERT_TRUE(end.has_value());
    EXPECT_EQ(end->state, State::Completed);
    // Compared inside EXPECT_TRUE, so a mismatch does not print two bodies of a megabyte each.
    EXPECT_TRUE(end->response.body() == body);
    EXPECT_TRUE(recorder.bodyOf(3).empty());  // no data notifications in memory mode
}

using test_support::RefusingPort;

TEST_F(WebRequestTest, ARefusedConnectionFailsWithoutAResponse) {
    RefusingPort refusing;
    ASSERT_NE(refusing.port(), 0);
    Recorder recorder;
    WebRequest request = session.createRequest(
        &recorder, "http://127.0.0.1:" + std::to_string(refusing.port()) + "/x", 9);
    request.start();
    const auto end = runToEnd(recorder, 9);
    ASSERT_TRUE(end.has_value());
    EXPECT_EQ(end->state, State::Failed);
    // Status 0 means that no response head arrived. It tells a failed connection from a transfer
    // that broke off later, which keeps its real status.
    EXPECT_EQ(end->response.status(), 0);
    EXPECT_FALSE(end->response.isOk());
    EXPECT_EQ(request.response().status(), 0);
}

TEST_F(WebRequestTest, ABodyCutShortFails) {
    const std::string sent = TestHttpServer::bytesOfSize(1000);
    for (const bool declared : {true, false}) {
        SCOPED_TRACE(declared ? "with Content-Length" : "chunked");
        if (!declared && test_support::runsOnWine()) {
            // The declared case above has run; Windows reports this one as a connection error.
            GTEST_SKIP() << "Wine's WinHTTP ends a chunked body whose connection closes before "
                            "the last chunk as complete";
        }
        // In the first pass 5000 bytes are announced and 1000 sent, so the body ends 4000 short.
        // In the second no length is announced, and the missing last chunk is the one sign that
        // something is lacking.
        server.closeEarly("/short", sent,
                          declared ? std::optional<std::size_t>(5000) : std::nullopt);
        Recorder recorder;
        WebRequest request = session.createRequest(&recorder, server.url("/short"), 4);
        request.setStorage(WebRequest::Storage::None);
        request.start();
        const auto end = runToEnd(recorder, 4);
        ASSERT_TRUE(end.has_value());
        EXPECT_EQ(end->state, State::Failed) << toString(end->state);
        // The head arrived, so the response stays readable.
        EXPECT_EQ(end->response.status(), 200);
        // A failed transfer still hands over what arrived before the break, so a caller that
        // writes data as it comes must look at the end state before using it.
        EXPECT_EQ(recorder.bodyOf(4), sent);
    }
}

TEST_F(WebRequestTest, DeliversActiveSynchronouslyBeforeSending) {
    server.respond("/a", 200, "ok", "text/plain");
    Recorder recorder;
    WebRequest request = session.createRequest(&recorder, server.url("/a"), 5);
    bool sawActive = false;
    bool policyApplied = false;
    // A start value other than 0, so the check for 0 below can pass only if the hook has run.
    std::size_t requestsSeenByServer = 99;
    recorder.onActive = [&](WebRequestEvent& event) {
        sawActive = true;
        // Both options are set inside the Active notification, the last moment at which they are
        // still accepted. The && makes the test fail if either one is refused.
        policyApplied =
            refuseRedirects(event.request()) && removeStackAcceptHeader(event.request());
        requestsSeenByServer = server.requests().size();
    };
    request.start();
    // No events have been pumped since start(), so the hook can only have run inside that call.
    EXPECT_TRUE(sawActive);
    EXPECT_TRUE(policyApplied);
    EXPECT_EQ(requestsSeenByServer, 0u);
    // Once started, the network thread owns the transfer: options can no longer be set.
    EXPECT_FALSE(refuseRedirects(request));
    EXPECT_EQ(runToEnd(recorder, 5)->state, State::Completed);
    EXPECT_TRUE(disableDecompression(session));
}

TEST_F(WebRequestTest, CancelInsideTheActiveNotificationSendsNothing) {
    server.respond("/a", 200, "ok", "text/plain");
    Recorder recorder;
    WebRequest request = session.createRequest(&recorder, server.url("/a"), 6);
    // Cancelling goes through a copy of the handle. Copies share one request, so the original ends
    // as Cancelled too.
    recorder.onActive = [&](WebRequestEvent& event) { WebRequest(event.request()).cancel(); };
    request.start();
    const auto end = runToEnd(recorder, 6);
    ASSERT_TRUE(end.has_value());
    EXPECT_EQ(end->state, State::Cancelled);
    // Leaves time for a request sent in spite of the cancel to reach the server, as an immediate
    // check could pass too early.
    pump.runFor(100ms);
    EXPECT_TRUE(server.requests().empty());
}

TEST_F(WebRequestTest, CancelFromADataNotificationEndsCancelled) {
    const std::string body = TestHttpServer::bytesOfSize(64 * 1024);
    for (const bool onNetworkThread : {false, true}) {
        SCOPED_TRACE(onNetworkThread ? "data handled on the network thread" : "data queued");
        server.reset();
        // At 1024 bytes every 20 ms the 65,536 bytes take 64 pieces, about 1.3 seconds, so a
        // cancel at the first piece comes long before the end.
        server.respondSlowly("/slow", body, 1024, 20ms);
        std::unique_ptr<Recorder> recorder = onNetworkThread
                                                 ? std::make_unique<NetworkThreadRecorder>()
                                                 : std::make_unique<Recorder>();
        WebRequest request = session.createRequest(recorder.get(), server.url("/slow"), 8);
        request.setStorage(WebRequest::Storage::None);
        // Atomic because the hook changes both on the network thread in the second pass, while the
        // counter is read on the test's thread.
        std::atomic<int> dataAfterCancel = 0;
        std::atomic<bool> cancelled = false;
        recorder->onData = [&](WebRequestEvent& event) {
            if (cancelled) {
                ++dataAfterCancel;
            }
            // Set before cancel() is called, so data delivered during or after that call is
            // counted as well.
            cancelled = true;
            WebRequest(event.request()).cancel();
        };
        request.start();
        const auto end = runToEnd(*recorder, 8);
        ASSERT_TRUE(end.has_value());
        EXPECT_EQ(end->state, State::Cancelled);
        EXPECT_LT(recorder->bodyOf(8).size(), body.size());
        // The count is checked for this pass alone. With queued handling, pieces posted before the
        // cancel may still be waiting in the queue and be delivered after it.
        if (onNetworkThread) {
            EXPECT_EQ(dataAfterCancel, 0);
            for (const Seen& event : recorder->seen()) {
                // Checks both directions at once: data was handled away from the test's thread,
                // and every state notification on it.
                EXPECT_EQ(event.thread != std::this_thread::get_id(), event.isData);
            }
        }
        // Cancelling again after the end changes nothing and delivers nothing.
        const std::size_t count = recorder->seen().size();
        request.cancel();
        pump.runFor(50ms);
        EXPECT_EQ(recorder->seen().size(), count);
        EXPECT_EQ(request.state(), State::Cancelled);
    }
}

TEST_F(WebRequestTest, CancelBeforeStartOrAfterTheEnd) {
    server.respond("/a", 200, "ok", "text/plain");
    Recorder recorder;
    WebRequest idle = session.createRequest(&recorder, server.url("/a"), 1);
    idle.cancel();
    idle.start();  // ignored: the request has ended
    // A request that was never started still reports its end, and does so without an Active
    // notification before it.
    ASSERT_EQ(runToEnd(recorder, 1)->state, State::Cancelled);

    WebRequest done = session.createRequest(&recorder, server.url("/a"), 2);
    done.start();
    ASSERT_EQ(runToEnd(recorder, 2)->state, State::Completed);
    done.cancel();
    pump.runFor(50ms);
    EXPECT_EQ(done.state(), State::Completed);
    EXPECT_EQ(recorder.seen().size(), 3u);  // cancelled; active, completed
    // The one request is that of `done`; the cancelled `idle` never reached the server.
    EXPECT_EQ(server.requests().size(), 1u);
}

TEST_F(WebRequestTest, LateEventsOfAnEarlierRequestCarryItsId) {
    server.stall("/stalled", "head", 100000);
    server.respond("/next", 200, "ok", "text/plain");
    Recorder recorder;
    WebRequest first = session.createRequest(&recorder, server.url("/stalled"), 1);
    first.setStorage(WebRequest::Storage::None);
    first.start();
    // Waits until the first request has delivered data, so the cancel hits a transfer that is
    // really under way.
    ASSERT_TRUE(pump.runUntil([&] { return !recorder.bodyOf(1).empty(); }, 10s));
    first.cancel();
    // Started before the first request's end has been pumped, so notifications of both pass
    // through one recorder and the id alone tells them apart.
    WebRequest second = session.createRequest(&recorder, server.url("/next"), 2);
    second.start();

    ASSERT_TRUE(runToEnd(recorder, 1).has_value());
    ASSERT_TRUE(runToEnd(recorder, 2).has_value());
    std::vector<State> firstStates;
    std::vector<State> secondStates;
    for (const Seen& event : recorder.seen()) {
        if (!event.isData) {
            (event.id == 1 ? firstStates : secondStates).push_back(event.state);
        }
    }
    // The lists must match exactly: one Active and one end for each request, with no second end
    // from the cancelled one.
    EXPECT_THAT(firstStates, ElementsAre(State::Active, State::Cancelled));
    EXPECT_THAT(secondStates, ElementsAre(State::Active, State::Completed));
    EXPECT_EQ(recorder.bodyOf(1), "head");
}

TEST_F(WebRequestTest, DestroyingTheSessionStopsRequestsInFlightSilently) {
    server.stall("/stalled", "head", 100000);
    server.respondSlowly("/slow", TestHttpServer::bytesOfSize(100000), 100, 5ms);
    Recorder recorder;
    // Declared outside the block so that the handles outlive the session, which is destroyed at
    // its closing brace.
    WebRequest stalled;
    WebRequest slow;
    {
        WebSession shortLived;
        stalled = shortLived.createRequest(&recorder, server.url("/stalled"), 1);
        slow = shortLived.createRequest(&recorder, server.url("/slow"), 2);
        stalled.setStorage(WebRequest::Storage::None);
        slow.setStorage(WebRequest::Storage::None);
        stalled.start();
        slow.start();
        // Both transfers must have delivered something first; otherwise the session might go
        // before they were in flight, and the test would show nothing.
        ASSERT_TRUE(pump.runUntil(
            [&] { return !recorder.bodyOf(1).empty() && !recorder.bodyOf(2).empty(); }, 10s));
    }
    // Whatever was queued before the session went is delivered now; nothing comes after.
    pump.runFor(20ms);
    const std::size_t count = recorder.seen().size();
    pump.runFor(200ms);
    EXPECT_EQ(recorder.seen().size(), count);
    // Destroying the session gives no end notification. A caller that waits for one must not let
    // the session go first.
    EXPECT_FALSE(recorder.endOf(1).has_value());
    EXPECT_FALSE(recorder.endOf(2).has_value());
    // The handles outlive the session harmlessly.
    slow.cancel();
    // A copy of an ended request cannot start it again: the state read through the other handle
    // stays Cancelled.
    WebRequest late = slow;
    late.start();
    EXPECT_EQ(slow.state(), State::Cancelled);
}

// A handler that owns its session, destroyed while its request is receiving data: the network
// thread must be gone before the handler is.
class OwningHandler : public NetworkThreadRecorder {
  public:
    // Being a member of the derived class, the session is destroyed before the Recorder base with
    // its mutex and list, so a notification still running on the network thread finds them intact.
    WebSession session;
};

TEST_F(WebRequestTest, AHandlerOwningItsSessionCanBeDestroyedMidTransfer) {
    // 200,000 bytes in pieces of 100 make 2000 pieces, at 1 ms each at least about two seconds, so
    // the handler goes well before the transfer could finish.
    server.respondSlowly("/slow", TestHttpServer::bytesOfSize(200000), 100, 1ms);
    auto handler = std::make_unique<OwningHandler>();
    WebRequest request = handler->session.createRequest(handler.get(), server.url("/slow"), 1);
    request.setStorage(WebRequest::Storage::None);
    request.start();
    ASSERT_TRUE(pump.runUntil([&] { return handler->bodyOf(1).size() > 1000; }, 10s));
    handler.reset();
    pump.runFor(100ms);
    // The handle is still usable after its session and handler are gone. The exact state is left
    // open; it just must not claim completion.
    EXPECT_NE(request.state(), State::Completed);
}

TEST_F(WebRequestTest, RefusesUrlsItCannotRequest) {
    Recorder recorder;
    // Covers schemes other than HTTP, a path without scheme or host, an empty text and a URL
    // without a host. Each gives a handle that is not ok, without an exception.
    for (const char* url :
         {"ftp://127.0.0.1/x", "file:///etc/passwd", "/relative", "", "http://"}) {
        SCOPED_TRACE(url);
        EXPECT_FALSE(session.createRequest(&recorder, url).isOk());
    }
    // A default-constructed handle has no request behind it: start() and cancel() do nothing, the
    // state stays Idle, and options are refused.
    WebRequest empty;
    empty.start();
    empty.cancel();
    EXPECT_EQ(empty.state(), State::Idle);
    EXPECT_FALSE(refuseRedirects(empty));
}

}  // namespace
}  // namespace installer::platform
