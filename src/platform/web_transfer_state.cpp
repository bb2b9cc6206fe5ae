/*
 * Holds the part of a running request that does not depend on the HTTP stack, and forwards the
 * public handle's calls to it. Set-up is accepted while the state is Idle; becomeActive() then
 * notifies the handler, and settle() or endSilently() closes the request. The state is atomic and
 * changes by compare-and-exchange, so when several threads try to end a request, one succeeds. The
 * response has its own mutex because it is copied whole.
 */
#include "platform/web_transfer_state.h"

#include <algorithm>

#include <wx/event.h>

namespace installer::platform {

bool equalsIgnoringAsciiCase(std::string_view left, std::string_view right) {
    return std::ranges::equal(left, right, [](char a, char b) {
        // Adding 32 turns 'A' (65) into 'a' (97); bytes outside A to Z compare as they are.
        auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
        return lower(a) == lower(b);
    });
}

bool hasHeader(const HeaderList& headers, std::string_view name) {
    return std::ranges::any_of(
        headers, [&](const auto& header) { return equalsIgnoringAsciiCase(header.first, name); });
}

// Drops every entry of that name, then appends the new one, so a replaced header moves to the end
// of the list.
void replaceHeader(HeaderList& headers, std::string name, std::string value) {
    std::erase_if(headers,
                  [&](const auto& header) { return equalsIgnoringAsciiCase(header.first, name); });
    headers.emplace_back(std::move(name), std::move(value));
}

// The result is a view into the caller's text and is valid only as long as that text; a text of
// blanks alone gives an empty view.
std::string_view trimHeaderText(std::string_view text) {
    const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    while (!text.empty() && blank(text.front())) {
        text.remove_prefix(1);
    }
    while (!text.empty() && blank(text.back())) {
        text.remove_suffix(1);
    }
    return text;
}

// The weak pointer lets a request outlive its session without keeping it alive. The handler is a
// plain pointer and is not owned.
WebTransferState::WebTransferState(std::weak_ptr<WebSession::Core> session, wxEvtHandler* handler,
                                   int id, std::string url, HeaderList headers)
    : session_(std::move(session)),
      handler_(handler),
      id_(id),
      url_(std::move(url)),
      headers_(std::move(headers)) {}

// Like the other setters, ignored without notice once the request has left Idle.
void WebTransferState::setMethod(std::string method) {
    if (state_.load() == State::Idle) {
        method_ = std::move(method);
    }
}

void WebTransferState::setHeader(std::string name, std::string value) {
    if (state_.load() == State::Idle) {
        replaceHeader(headers_, std::move(name), std::move(value));
    }
}

void WebTransferState::setData(std::string body, std::string contentType) {
    if (state_.load() == State::Idle) {
        body_ = std::move(body);
        // Kept apart from the text, so that an empty body still counts as a body.
        hasBody_ = true;
        replaceHeader(headers_, "Content-Type", std::move(contentType));
    }
}

void WebTransferState::setStorage(Storage storage) {
    if (state_.load() == State::Idle) {
        storage_ = storage;
    }
}

// Returns a copy made under the lock, so the caller's value stays the same while the network
// thread stores a newer one.
WebResponse WebTransferState::response() const {
    std::lock_guard lock(responseMutex_);
    return response_;
}

void WebTransferState::keepResponse(const WebResponse& response) {
    std::lock_guard lock(responseMutex_);
    response_ = response;
}

// Returns true only when the transfer may go ahead. The handler runs inside this call, on the
// caller's thread.
bool WebTransferState::becomeActive(const WebRequest& request) {
    State idle = State::Idle;
    if (!state_.compare_exchange_strong(idle, State::Active)) {
        return false;  // cancelled by another thread meanwhile
    }
    WebRequestEvent active(EVT_WEB_REQUEST_STATE, id_, State::Active, request);
    if (handler_ != nullptr) {
        try {
            handler_->ProcessEvent(active);
        } catch (...) {
            // Ends the request before passing the exception on; otherwise it would stay Active
            // with no transfer behind it.
            end(State::Failed, {}, "the active notification failed");
            throw;
        }
    }
    // The handler may have cancelled during the notification, so the flag is read only after it
    // returns.
    if (cancelRequested_.load()) {
        end(State::Cancelled, {}, {});
        return false;
    }
    return true;
}

// Moves an unfinished request to its final state; false means that another call ended it first,
// and the caller's response is then discarded.
bool WebTransferState::settle(State state, const WebResponse& response) {
    State current = state_.load();
    do {
        // A failed exchange reloads `current`, so this test runs again on the newest state before
        // each retry.
        if (current != State::Idle && current != State::Active) {
            return false;
        }
    } while (!state_.compare_exchange_weak(current, state));
    keepResponse(response);
    return true;
}

// Marks an unfinished request Cancelled without sending an event or storing a response; one that
// has already ended keeps its state.
void WebTransferState::endSilently() {
    State current = state_.load();
    while ((current == State::Idle || current == State::Active) &&
           !state_.compare_exchange_weak(current, State::Cancelled)) {
    }
}

// The handle class forwards to the host's request; an empty handle does nothing.

int WebRequest::id() const {
    // Empty handles answer with neutral values here and below: wxID_ANY, Idle, an empty response,
    // zero or null.
    return impl_ ? transferState(*impl_).id() : wxID_ANY;
}

void WebRequest::setMethod(std::string method) {
    if (impl_) {
        transferState(*impl_).setMethod(std::move(method));
    }
}

void WebRequest::setHeader(std::string name, std::string value) {
    if (impl_) {
        transferState(*impl_).setHeader(std::move(name), std::move(value));
    }
}

void WebRequest::setData(std::string body, std::string contentType) {
    if (impl_) {
        transferState(*impl_).setData(std::move(body), std::move(contentType));
    }
}

void WebRequest::setStorage(Storage storage) {
    if (impl_) {
        transferState(*impl_).setStorage(storage);
    }
}

void WebRequest::start() {
    if (impl_) {
        transferState(*impl_).start();
    }
}

void WebRequest::cancel() {
    if (impl_) {
        transferState(*impl_).cancel();
    }
}

WebRequest::State WebRequest::state() const {
    return impl_ ? transferState(*impl_).state() : State::Idle;
}

WebResponse WebRequest::response() const {
    return impl_ ? transferState(*impl_).response() : WebResponse();
}

std::uint64_t WebRequest::bytesReceived() const {
    return impl_ ? transferState(*impl_).bytesReceived() : 0;
}

void* WebRequest::nativeHandle() const {
    return impl_ ? transferState(*impl_).nativeHandle() : nullptr;
}

}  // namespace installer::platform
