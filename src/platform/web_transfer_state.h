#pragma once

// The part of a request every host keeps alike, whatever HTTP stack carries the transfer: the
// set-up the caller gives before start(), the state and the response as far as it arrived, and
// the one rule by which a request ends exactly once. Each host's WebRequest::Impl derives from it
// and adds the transfer itself.

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/web_request.h"
#include "platform/web_session.h"

namespace installer::platform {

using HeaderList = std::vector<std::pair<std::string, std::string>>;

// Header names are ASCII by the protocol; comparing with the locale would be wrong for "I" in
// Turkish locales.
bool equalsIgnoringAsciiCase(std::string_view left, std::string_view right);
bool hasHeader(const HeaderList& headers, std::string_view name);
// Sets `name: value`, dropping any earlier value of the same name.
void replaceHeader(HeaderList& headers, std::string name, std::string value);
// `text` without the spaces, tabs and line ends around it.
std::string_view trimHeaderText(std::string_view text);

class WebTransferState {
  public:
    using State = WebRequest::State;
    using Storage = WebRequest::Storage;

    WebTransferState(std::weak_ptr<WebSession::Core> session, wxEvtHandler* handler, int id,
                     std::string url, HeaderList headers);
    virtual ~WebTransferState() = default;
    WebTransferState(const WebTransferState&) = delete;
    WebTransferState& operator=(const WebTransferState&) = delete;

    int id() const { return id_; }

    // Set-up, GUI thread; ignored once the request left Idle.
    void setMethod(std::string method);
    void setHeader(std::string name, std::string value);
    void setData(std::string body, std::string contentType);
    void setStorage(Storage storage);

    virtual void start() = 0;
    virtual void cancel() = 0;
    virtual void* nativeHandle() const = 0;

    State state() const { return state_.load(); }
    WebResponse response() const;
    std::uint64_t bytesReceived() const { return received_.load(); }

  protected:
    // Moves a request that has not ended into `state` and posts the final notification; the
    // first call wins, so every request ends exactly once.
    virtual void end(State state, WebResponse response, std::string description) = 0;

    // Idle -> Active, then the Active notification delivered synchronously to the handler, in
    // which options may still be set. True when the transfer is to be handed over; false when
    // another thread cancelled the request meanwhile or the handler cancelled it (then ended
    // Cancelled here). An exception from the handler ends the request Failed and passes on.
    bool becomeActive(const WebRequest& request);

    // Moves a request that has not ended into `state` and keeps `response` as its final one.
    // Only the first call wins (true), so every request ends exactly once.
    bool settle(State state, const WebResponse& response);
    // The response as far as it arrived, before the request ends.
    void keepResponse(const WebResponse& response);
    // A request that has not ended ends Cancelled without any event: its session is gone.
    void endSilently();

    const std::weak_ptr<WebSession::Core> session_;
    wxEvtHandler* const handler_;
    const int id_;
    const std::string url_;

    // Set-up: written on the GUI thread before start(), read by the network thread after.
    std::string method_;
    HeaderList headers_;
    std::string body_;
    bool hasBody_ = false;
    Storage storage_ = Storage::Memory;

    std::atomic<State> state_{State::Idle};
    std::atomic<bool> cancelRequested_{false};
    std::atomic<std::uint64_t> received_{0};

    // Network thread only while the transfer runs.
    int status_ = 0;
    bool headComplete_ = false;
    HeaderList receivedHeaders_;
    std::string memoryBody_;

  private:
    mutable std::mutex responseMutex_;
    WebResponse response_;  // guarded by responseMutex_
};

// The host's request as its host-neutral part; each host defines it beside its WebRequest::Impl.
WebTransferState& transferState(WebRequest::Impl& impl);

}  // namespace installer::platform
