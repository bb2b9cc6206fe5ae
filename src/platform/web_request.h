#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <wx/event.h>

// One HTTP request of a WebSession (web_session.h) and the events it delivers.
//
// The shape follows the toolkit's web request: the session creates a request for an event handler
// and an id; the caller sets method, headers and body, chooses where the body goes, and starts it.
// The request then reports through events carrying its id:
//   - EVT_WEB_REQUEST_STATE with state Active, delivered synchronously inside start() on the
//     calling thread, before anything is sent (the place to set options on the native handle);
//   - EVT_WEB_REQUEST_DATA for every chunk of the body when the storage is None, posted from the
//     session's network thread through the handler's QueueEvent (a handler that overrides
//     QueueEvent therefore sees body bytes on the network thread);
//   - one final EVT_WEB_REQUEST_STATE (Unauthorized, Completed, Failed or Cancelled), posted
//     through the handler's QueueEvent after every data event of the request.
// Nothing is sent or received beyond what the caller sets: redirects are never followed, content
// is never decoded, and only the headers the caller sets go out (plus Host, Content-Length for a
// body, and on Windows the "Connection: Keep-Alive" WinHTTP always sends). A response of 401 or
// 407 ends Unauthorized; a transfer that does not finish cleanly (refused, reset, cut short) ends
// Failed, with status 0 when no response arrived.
namespace installer::platform {

// What the server answered: a value snapshot, safe to keep and to copy between threads.
class WebResponse {
  public:
    WebResponse() = default;
    WebResponse(int status, std::string url,
                std::vector<std::pair<std::string, std::string>> headers, std::string body = {});

    // A response head (status line and headers) arrived.
    bool isOk() const { return status_ != 0; }
    // HTTP status; 0 when no response arrived.
    int status() const { return status_; }
    // Value of the header `name` (ASCII case-insensitive); the last one when it is repeated;
    // empty when absent.
    std::string header(std::string_view name) const;
    bool hasHeader(std::string_view name) const;
    // Every header in the order received.
    const std::vector<std::pair<std::string, std::string>>& headers() const { return headers_; }
    // The URL the response came from. Redirects are never followed, so this is the requested URL.
    const std::string& url() const { return url_; }
    // The body, only with Storage::Memory; empty otherwise.
    const std::string& body() const { return body_; }

  private:
    int status_ = 0;
    std::string url_;
    std::vector<std::pair<std::string, std::string>> headers_;
    std::string body_;
};

// A handle to one request; copies share the same request. A default-constructed handle is empty
// (isOk() false) and every operation on it does nothing.
//
// Set-up (method, headers, body, storage) happens on the GUI thread before start(). state(),
// response(), bytesReceived(), id() and cancel() may be called from any thread, including from
// inside a data notification on the network thread.
class WebRequest {
  public:
    enum class State { Idle, Unauthorized, Active, Completed, Failed, Cancelled };
    enum class Storage {
        Memory,  // the body is kept and readable through response().body() at the end
        None,    // the body is delivered only as EVT_WEB_REQUEST_DATA events
    };

    WebRequest() = default;

    bool isOk() const { return impl_ != nullptr; }
    int id() const;

    // "GET" unless set; a request with a body and no method set is a "POST". "HEAD" asks for no
    // body.
    void setMethod(std::string method);
    // Sends `name: value`, replacing a value set before for the same name (case-insensitive).
    void setHeader(std::string name, std::string value);
    // Sends `body` with "Content-Type: contentType" and its Content-Length.
    void setData(std::string body, std::string contentType);
    void setStorage(Storage storage);

    // Starts an Idle request: delivers the Active notification synchronously to the handler,
    // then hands the transfer to the network thread (unless the handler cancelled it, which then
    // ends Cancelled). Ignored in any other state. Does not block on the network.
    void start();
    // Ends a request that has not ended yet in Cancelled; the Cancelled notification follows
    // through the queue. No data notification is posted after cancel() returns on the network
    // thread (inside a data notification); called on another thread, a chunk already on its way
    // may still arrive before the Cancelled notification. Cancelling wins over an answer the
    // network thread has not reported yet. Ignored once the request has ended. Never blocks and
    // never calls the handler itself.
    void cancel();

    State state() const;
    // The response as far as it arrived: empty (status 0) until the whole response head is in.
    WebResponse response() const;
    // Body bytes received so far.
    std::uint64_t bytesReceived() const;
    // The native request handle (a curl easy handle on Linux, the WinHTTP request handle on
    // Windows, which exists from the Active notification until the request ends). Options may be
    // set on it only inside the Active notification.
    void* nativeHandle() const;

    bool operator==(const WebRequest& other) const { return impl_ == other.impl_; }

    class Impl;
    explicit WebRequest(std::shared_ptr<Impl> impl) : impl_(std::move(impl)) {}
    Impl* impl() const { return impl_.get(); }

  private:
    std::shared_ptr<Impl> impl_;
};

// "idle", "active", ... for messages and test output.
const char* toString(WebRequest::State state);

// The event of both notifications. Its id (GetId()) is the request's id, so events of an earlier
// request are recognisable.
class WebRequestEvent : public wxEvent {
  public:
    WebRequestEvent(wxEventType type, int id, WebRequest::State state, WebRequest request,
                    WebResponse response = {}, std::string errorDescription = {},
                    std::string data = {});

    WebRequest::State state() const { return state_; }
    const WebRequest& request() const { return request_; }
    // State events that end a request carry the final response.
    const WebResponse& response() const { return response_; }
    // Failed: what went wrong, in the HTTP stack's words.
    const std::string& errorDescription() const { return errorDescription_; }
    // Data events: the chunk of body bytes.
    const std::string& data() const { return data_; }

    wxEvent* Clone() const override { return new WebRequestEvent(*this); }

  private:
    WebRequest::State state_;
    WebRequest request_;
    WebResponse response_;
    std::string errorDescription_;
    std::string data_;
};

wxDECLARE_EVENT(EVT_WEB_REQUEST_STATE, WebRequestEvent);
wxDECLARE_EVENT(EVT_WEB_REQUEST_DATA, WebRequestEvent);

}  // namespace installer::platform
