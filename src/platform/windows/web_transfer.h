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
#include "platform/web_transfer_state.h"

namespace installer::platform {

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

class WebRequest::Impl : public WebTransferState,
                         public std::enable_shared_from_this<WebRequest::Impl> {
  public:
    Impl(std::weak_ptr<WebSession::Core> session, wxEvtHandler* handler, int id, std::string url,
         HeaderList headers);
    ~Impl();
    Impl(const Impl&) = delete;
    Impl& operator=(const Impl&) = delete;

    HINTERNET handle() const { return request_.load(); }

    void start() override;
    void cancel() override;
    void* nativeHandle() const override { return handle(); }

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
    void end(State state, WebResponse response, std::string description) override;
    void post(wxEvent* event);

    std::atomic<bool> sent_{false};
    std::atomic<bool> abandoned_{false};
    std::atomic<HINTERNET> request_{nullptr};
    HINTERNET connection_ = nullptr;
    // Set while WinHTTP may call back for the request: from sending until HANDLE_CLOSING.
    std::shared_ptr<Impl> keepAlive_;
    int depth_ = 0;  // guarded by mutex_: how many frames of this thread work on the request

    // Held by the callback while it works on the request and posts its notifications, and by
    // whoever closes the handle. Recursive: WinHTTP may call back on the calling thread.
    std::recursive_mutex mutex_;

    // Callback only.
    bool isHead_ = false;
    std::vector<char> buffer_;
    std::int64_t declaredLength_ = -1;
};

}  // namespace installer::platform
