#pragma once

// The WinHTTP implementation of WebSession and WebRequest, shared by the files of this folder.
//
// The session handle is opened in asynchronous mode: WinHTTP runs every transfer on its own
// worker threads and reports through one status callback, which is the session's network thread
// in the sense of web_session.h. Each request runs one operation at a time (send, receive the
// head, read a chunk), so its notifications keep their order.

#include <windows.h>
#include <winhttp.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "platform/web_request.h"
#include "platform/web_session.h"

namespace installer::platform {

using HeaderList = std::vector<std::pair<std::string, std::string>>;

class WebSession::Core {
  public:
    Core();
    ~Core();
    Core(const Core&) = delete;
    Core& operator=(const Core&) = delete;

    bool opened() const { return session_ != nullptr; }
    HINTERNET session() const { return session_; }

    // A request is about to send (true) or refused because the session is stopping (false).
    bool enter(std::shared_ptr<WebRequest::Impl> request);
    // The request's handle is closed for good: WinHTTP will not call back for it again.
    void leave(WebRequest::Impl* request);

    // Ends every request in flight without any event: once it returns, none of them reaches a
    // handler. It does not wait for WinHTTP to let go of them (Wine finishes a blocked receive
    // first); each request keeps itself alive until its HANDLE_CLOSING. GUI thread.
    void stop();

    HeaderList defaultHeaders;  // GUI thread

  private:
    HINTERNET session_ = nullptr;
    std::mutex mutex_;  // guards running_ and stopping_
    std::set<std::shared_ptr<WebRequest::Impl>> running_;
    bool stopping_ = false;
};

class WebRequest::Impl : public std::enable_shared_from_this<WebRequest::Impl> {
  public:
    Impl(std::weak_ptr<WebSession::Core> session, wxEvtHandler* handler, int id, std::string url,
         HeaderList headers);
    ~Impl();
    Impl(const Impl&) = delete;
    Impl& operator=(const Impl&) = delete;

    int id() const { return id_; }
    HINTERNET handle() const { return request_.load(); }

    void setMethod(std::string method);
    void setHeader(std::string name, std::string value);
    void setData(std::string body, std::string contentType);
    void setStorage(Storage storage);

    void start();
    void cancel();

    State state() const { return state_.load(); }
    WebResponse response() const;
    std::uint64_t bytesReceived() const { return received_.load(); }

    // True while the caller may still set options on the request handle: inside the Active
    // notification, before the request is sent.
    bool configurable() const;

    // The session is going away: no event from now on, and the transfer stops. GUI thread.
    void abandon();

    // The session's status callback: WinHTTP's worker threads report every request here.
    static void CALLBACK onStatus(HINTERNET handle, DWORD_PTR context, DWORD status, void* info,
                                  DWORD length);

  private:
    void handleStatus(DWORD status, void* info, DWORD length);

    bool openHandles(const std::shared_ptr<WebSession::Core>& session);
    bool send();
    void readHead();
    void readNext();
    void bodyEnded();
    void failWith(DWORD error);
    // Closes the request handle once the request has ended, was cancelled or abandoned; WinHTTP
    // then reports HANDLE_CLOSING. Called without the lock: a cancel that could not take the
    // lock is carried out here by the callback that held it.
    void closeIfDone();
    // A cancelled request ends now, without waiting for WinHTTP. Caller holds mutex_.
    void endIfCancelled();
    void end(State state, WebResponse response, std::string description);
    void post(wxEvent* event);

    const std::weak_ptr<WebSession::Core> session_;
    wxEvtHandler* const handler_;
    const int id_;
    const std::string url_;

    // Set-up: written on the GUI thread before start(), read by the callback after.
    std::string method_;
    HeaderList headers_;
    std::string body_;
    bool hasBody_ = false;
    Storage storage_ = Storage::Memory;

    std::atomic<State> state_{State::Idle};
    std::atomic<bool> cancelRequested_{false};
    std::atomic<bool> sent_{false};
    std::atomic<bool> abandoned_{false};
    std::atomic<std::uint64_t> received_{0};
    std::atomic<HINTERNET> request_{nullptr};
    HINTERNET connection_ = nullptr;
    // Set while WinHTTP may call back for the request: from sending until HANDLE_CLOSING.
    std::shared_ptr<Impl> keepAlive_;
    int depth_ = 0;  // guarded by mutex_: how many frames of this thread work on the request

    // Held by the callback while it works on the request and posts its notifications, and by
    // whoever closes the handle. Recursive: WinHTTP may call back on the calling thread.
    std::recursive_mutex mutex_;

    mutable std::mutex responseMutex_;
    WebResponse response_;  // guarded by responseMutex_

    // Callback only.
    int status_ = 0;
    bool headComplete_ = false;
    bool isHead_ = false;
    HeaderList receivedHeaders_;
    std::string memoryBody_;
    std::vector<char> buffer_;
    std::int64_t declaredLength_ = -1;
};

}  // namespace installer::platform
