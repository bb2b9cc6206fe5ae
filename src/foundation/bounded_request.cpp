/*
 * Drives one request at a time from create() through start() to a single ending, collecting its
 * data events in body_. The timer, an oversized chunk, a refusal from onActive and the owner all
 * stop it through abort(), which stores the reason and cancels. The final state event then brings
 * onState() to hand body, response and reason to onEnded. Events of any request other than
 * request_ are ignored.
 */
#include "foundation/bounded_request.h"

#include <algorithm>
#include <limits>
#include <utility>

namespace installer {

using State = platform::WebRequest::State;

BoundedRequest::BoundedRequest(std::size_t maxBodyBytes, Failures failures)
    : maxBodyBytes_(maxBodyBytes), failures_(std::move(failures)), timer_(this) {
    Bind(platform::EVT_WEB_REQUEST_STATE, &BoundedRequest::onState, this);
    Bind(platform::EVT_WEB_REQUEST_DATA, &BoundedRequest::onData, this);
    Bind(wxEVT_TIMER, &BoundedRequest::onTimeout, this, timer_.GetId());
}

BoundedRequest::~BoundedRequest() {
    timer_.Stop();
}

platform::WebRequest BoundedRequest::create(const std::string& url) {
    if (active_) {
        return {};
    }
    request_ = session_.createRequest(this, url, ++requestId_);
    return request_;
}

void BoundedRequest::start(std::int64_t timeoutMs) {
    if (active_ || !request_.isOk()) {
        return;
    }
    request_.setStorage(platform::WebRequest::Storage::None);
    body_.clear();
    pendingFailure_.reset();
    // Set before request_.start(), because the Active notification arrives inside that call and
    // abort() does nothing while active_ is false.
    active_ = true;
    timer_.StartOnce(
        static_cast<int>(std::clamp<std::int64_t>(timeoutMs, 1, std::numeric_limits<int>::max())));
    request_.start();
}

void BoundedRequest::abort(PreflightError reason) {
    if (active_ && !pendingFailure_) {
        pendingFailure_ = std::move(reason);
        request_.cancel();
    }
}

void BoundedRequest::onTimeout(wxTimerEvent&) {
    abort(failures_.timedOut);
}

void BoundedRequest::onData(platform::WebRequestEvent& event) {
    if (!(event.request() == request_) || !active_ || pendingFailure_) {
        return;
    }
    const std::string& chunk = event.data();
    // Subtracting cannot wrap, as body_ never exceeds the limit. With a limit of 10 and 8 bytes
    // held, a 3-byte chunk aborts and none of it is kept.
    if (chunk.size() > maxBodyBytes_ - body_.size()) {
        abort(failures_.tooLarge);
        return;
    }
    body_ += chunk;
}

void BoundedRequest::onState(platform::WebRequestEvent& event) {
    if (!(event.request() == request_)) {
        return;  // a notification of an earlier request
    }
    const State state = event.state();
    if (state == State::Active) {
        // Delivered inside start(), before anything is sent.
        if (onActive) {
            if (std::optional<PreflightError> refused = onActive(event.request())) {
                abort(std::move(*refused));
            }
        }
        return;
    }
    if (state == State::Idle || !active_) {
        return;
    }
    // Everything is reset before onEnded runs, so the callback can already create and start the
    // next request.
    active_ = false;
    timer_.Stop();
    Ending ending;
    ending.state = state;
    ending.response = event.response();
    ending.body = std::move(body_);
    ending.failure = std::move(pendingFailure_);
    body_.clear();
    pendingFailure_.reset();
    if (onEnded) {
        onEnded(std::move(ending));
    }
}

}  // namespace installer
