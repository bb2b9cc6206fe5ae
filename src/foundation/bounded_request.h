#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include <wx/event.h>
#include <wx/timer.h>

#include "foundation/preflight_error.h"
#include "platform/web_request.h"
#include "platform/web_session.h"

namespace installer {

// One HTTP exchange at a time whose answer is gathered in memory, bounded as a whole: by a time
// limit from start() to the end (progress does not extend it) and by a body size limit. The first
// reason that ends a request early (the time limit, a body over the limit, a request policy the
// stack refused, or the owner's abort()) is kept and handed over with the ending, winning over
// whatever the request reports afterwards.
//
// Used by the manifest fetch and the download authorization: each keeps its own messages (the
// failures it passes in) and judges the ending itself.
//
// Every operation, notification and callback runs on the GUI thread; onEnded is never called
// from inside start() or abort().
class BoundedRequest : public wxEvtHandler {
  public:
    // The failures the request itself raises, in its owner's words.
    struct Failures {
        PreflightError tooLarge;  // the body grew past the size limit
        PreflightError timedOut;  // the time limit passed
    };

    // How a request ended: its final state and response, the body gathered so far, and the
    // reason it was ended early, if any (then state and response say only how it stopped).
    struct Ending {
        platform::WebRequest::State state = platform::WebRequest::State::Idle;
        platform::WebResponse response;
        std::string body;
        std::optional<PreflightError> failure;
    };

    // Called inside start(), before anything is sent, to set the request's policies on its native
    // handle; a failure returned ends the request with that reason.
    std::function<std::optional<PreflightError>(const platform::WebRequest&)> onActive;
    // Called once for every started request when it has ended.
    std::function<void(Ending)> onEnded;

    BoundedRequest(std::size_t maxBodyBytes, Failures failures);
    // Stops the timer; a request in flight ends without onEnded.
    ~BoundedRequest() override;
    BoundedRequest(const BoundedRequest&) = delete;
    BoundedRequest& operator=(const BoundedRequest&) = delete;

    // The HTTP session can run requests.
    bool sessionOpened() const { return session_.isOpened(); }
    // A new request for `url` to set up (method, headers, body) and then start(); empty (isOk()
    // false) when none can be made. Only while no request is active.
    platform::WebRequest create(const std::string& url);
    // Starts the request made by create(), its body delivered as data events, bounded by
    // `timeoutMs` (at least 1).
    void start(std::int64_t timeoutMs);
    // Ends the active request with `reason` unless a reason is already kept.
    void abort(PreflightError reason);
    // A request was started and has not ended yet.
    bool active() const { return active_; }

  private:
    void onState(platform::WebRequestEvent& event);
    void onData(platform::WebRequestEvent& event);
    void onTimeout(wxTimerEvent& event);

    std::size_t maxBodyBytes_;
    Failures failures_;
    wxTimer timer_;
    std::string body_;
    std::optional<PreflightError> pendingFailure_;
    bool active_ = false;
    int requestId_ = 0;
    platform::WebRequest request_;
    // Last, so it is destroyed first: no event of its requests arrives once it is gone.
    platform::WebSession session_;
};

}  // namespace installer
