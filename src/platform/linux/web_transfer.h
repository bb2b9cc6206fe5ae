#pragma once

// The libcurl implementation of WebSession and WebRequest, shared by the files of this folder.

#include <curl/curl.h>

#include <atomic>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/web_request.h"
#include "platform/web_session.h"
#include "platform/web_transfer_state.h"

namespace installer::platform {

// One network thread driving a curl multi handle. The GUI thread only hands it commands; every
// curl call on a started transfer happens on this thread.
class WebSession::Core {
  public:
    Core();
    ~Core();
    Core(const Core&) = delete;
    Core& operator=(const Core&) = delete;

    bool opened() const { return multi_ != nullptr && thread_.joinable(); }
    CURLM* multi() const { return multi_; }

    // Any thread. False once the session is stopping (the transfer was not taken).
    bool submitStart(std::shared_ptr<WebRequest::Impl> request);
    void submitCancel(std::shared_ptr<WebRequest::Impl> request);

    // Ends the thread; transfers still running are dropped without events. GUI thread.
    void stop();

    HeaderList defaultHeaders;  // GUI thread

  private:
    struct Command {
        bool start;  // else cancel
        std::shared_ptr<WebRequest::Impl> request;
    };

    void run();
    void runCommands(std::deque<Command>& commands);
    void collectFinished();

    CURLM* multi_ = nullptr;
    std::thread thread_;
    std::mutex mutex_;  // guards commands_ and stopping_
    std::deque<Command> commands_;
    bool stopping_ = false;
    // Network thread only: the transfers added to the multi handle.
    std::map<CURL*, std::shared_ptr<WebRequest::Impl>> running_;
};

class WebRequest::Impl : public WebTransferState,
                         public std::enable_shared_from_this<WebRequest::Impl> {
  public:
    Impl(std::weak_ptr<WebSession::Core> session, wxEvtHandler* handler, int id, std::string url,
         HeaderList headers);
    ~Impl();
    Impl(const Impl&) = delete;
    Impl& operator=(const Impl&) = delete;

    bool valid() const { return easy_ != nullptr; }
    CURL* easy() const { return easy_; }

    void start() override;
    void cancel() override;
    void* nativeHandle() const override { return easy_; }

    bool cancelRequested() const { return cancelRequested_.load(); }

    // True while the caller may still set options on the easy handle: before the network thread
    // owns it.
    bool configurable() const;

    // Network thread: the transfer left the multi handle with `result`.
    void finish(CURLcode result);
    // Network thread: the transfer was never added (cancelled before it was taken, or the multi
    // handle refused it).
    void endBeforeSending(State state, std::string description);
    // The session is gone: the request ends without any event.
    void abandon();

  private:
    static size_t onHeaderLine(char* data, size_t size, size_t count, void* self);
    static size_t onBody(char* data, size_t size, size_t count, void* self);

    bool configure();
    void end(State state, WebResponse response, std::string description) override;
    void post(wxEvent* event);

    CURL* easy_ = nullptr;
    curl_slist* headerList_ = nullptr;
    std::atomic<bool> handedOver_{false};

    // Network thread only while the transfer runs.
    char errorBuffer_[CURL_ERROR_SIZE] = {};
};

}  // namespace installer::platform
