/*
 * Carries one HTTP request through a curl easy handle and reports it to a wx event handler.
 * start() sets the curl options, makes the request active and hands it to the session, after which
 * curl calls onHeaderLine() and onBody() as the answer arrives. finish() then turns curl's result
 * and the collected head and body into a final state, which end() settles and posts. The atomic
 * flags handedOver_ and cancelRequested_ coordinate the caller with the network thread, so the
 * order in which they are set and read matters.
 */
#include "platform/linux/web_transfer.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

#include <wx/event.h>

namespace installer::platform {

namespace {

// "HTTP/1.1 302 Found", "HTTP/2 200" -> the status, or 0.
int parseStatusLine(std::string_view line) {
    // Reads just the three characters after the first space: in "HTTP/2 200" the space is at 6, so
    // at least 10 characters are needed, and the digits build 2, 20, 200. A reason phrase is not
    // required.
    const auto space = line.find(' ');
    if (space == std::string_view::npos || line.size() < space + 4) {
        return 0;
    }
    int status = 0;
    for (std::size_t i = space + 1; i < space + 4; ++i) {
        if (line[i] < '0' || line[i] > '9') {
            return 0;
        }
        status = status * 10 + (line[i] - '0');
    }
    return status;
}

}  // namespace

WebRequest::Impl::Impl(std::weak_ptr<WebSession::Core> session, wxEvtHandler* handler, int id,
                       std::string url, HeaderList headers)
    : WebTransferState(std::move(session), handler, id, std::move(url), std::move(headers)),
      easy_(curl_easy_init()) {}

WebRequest::Impl::~Impl() {
    // curl keeps a pointer to the header list rather than a copy, so the handle goes before the
    // list it refers to.
    if (easy_ != nullptr) {
        curl_easy_cleanup(easy_);
    }
    curl_slist_free_all(headerList_);
}

// Active still counts because start() makes the request active before it sets handedOver_; in that
// gap a handler may go on setting options.
bool WebRequest::Impl::configurable() const {
    const State state = state_.load();
    return easy_ != nullptr && !handedOver_.load() &&
           (state == State::Idle || state == State::Active);
}

bool WebRequest::Impl::configure() {
    std::string method = method_.empty() ? (hasBody_ ? "POST" : "GET") : method_;
    bool ok = true;
    // After the first failure the remaining options are skipped and configure() returns false.
    // curl_easy_setopt is variadic, so each value must already have the exact type its option
    // reads, hence 0L and the curl_off_t cast.
    const auto set = [&](CURLoption option, auto value) {
        ok = ok && curl_easy_setopt(easy_, option, value) == CURLE_OK;
    };
    set(CURLOPT_URL, url_.c_str());
    set(CURLOPT_PROTOCOLS_STR, "http,https");
    set(CURLOPT_FOLLOWLOCATION, 0L);
    // The program checks lengths and digests of exactly what the server sent.
    set(CURLOPT_HTTP_CONTENT_DECODING, 0L);
    set(CURLOPT_NOSIGNAL, 1L);
    set(CURLOPT_SSL_VERIFYPEER, 1L);
    set(CURLOPT_SSL_VERIFYHOST, 2L);
    set(CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
    set(CURLOPT_ERRORBUFFER, errorBuffer_);
    set(CURLOPT_PRIVATE, static_cast<void*>(this));
    set(CURLOPT_HEADERFUNCTION, &Impl::onHeaderLine);
    set(CURLOPT_HEADERDATA, static_cast<void*>(this));
    set(CURLOPT_WRITEFUNCTION, &Impl::onBody);
    set(CURLOPT_WRITEDATA, static_cast<void*>(this));

    // A POST without a body still gets a size of 0 and a data pointer; otherwise curl would ask
    // its read callback for the body, which reads stdin by default.
    const bool sendsBody = hasBody_ || method == "POST";
    if (method == "GET") {
        set(CURLOPT_HTTPGET, 1L);
    } else if (method == "HEAD") {
        set(CURLOPT_NOBODY, 1L);
    } else {
        if (method == "POST") {
            set(CURLOPT_POST, 1L);
        } else {
            set(CURLOPT_CUSTOMREQUEST, method.c_str());
        }
    }
    // curl does not copy this body, so body_ must stay unchanged until the transfer ends. The
    // explicit size lets it contain NUL bytes.
    if (sendsBody) {
        set(CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body_.size()));
        set(CURLOPT_POSTFIELDS, body_.data());
    }

    // curl adds "Accept: */*", "Expect: 100-continue" and a form content type on its own; an
    // empty "Name:" entry suppresses each one the caller did not set.
    HeaderList lines = headers_;
    if (!hasHeader(lines, "Accept")) {
        lines.emplace_back("Accept", "");
    }
    if (!hasHeader(lines, "Expect")) {
        lines.emplace_back("Expect", "");
    }
    if (sendsBody && !hasHeader(lines, "Content-Type")) {
        lines.emplace_back("Content-Type", "");
    }
    curl_slist_free_all(headerList_);
    headerList_ = nullptr;
    for (const auto& [name, value] : lines) {
        // Looks in headers_, not lines, since lines already holds the entries added above. An
        // added Accept becomes "Accept:" and is not sent, while a caller's X-Test with no value
        // becomes "X-Test;" and is sent empty.
        const bool suppressed = value.empty() && !hasHeader(headers_, name);
        // "Name;" is curl's spelling of a header sent with an empty value.
        const std::string line = suppressed      ? name + ":"
                                 : value.empty() ? name + ";"
                                                 : name + ": " + value;
        curl_slist* appended = curl_slist_append(headerList_, line.c_str());
        // A failed append leaves the existing list intact, so headerList_ keeps it for the
        // destructor to free.
        if (appended == nullptr) {
            return false;
        }
        headerList_ = appended;
    }
    set(CURLOPT_HTTPHEADER, headerList_);
    return ok;
}

// Takes ownership of the event: QueueEvent takes it over and may be called from the network
// thread, and without a handler it is deleted here.
void WebRequest::Impl::post(wxEvent* event) {
    if (handler_ != nullptr) {
        handler_->QueueEvent(event);
    } else {
        delete event;
    }
}

void WebRequest::Impl::end(State state, WebResponse response, std::string description) {
    // When settle() returns false no event is posted. The response is moved into the event only
    // after settle() has been given it.
    if (!settle(state, response)) {
        return;
    }
    post(new WebRequestEvent(EVT_WEB_REQUEST_STATE, id_, state, WebRequest(shared_from_this()),
                             std::move(response), std::move(description)));
}

void WebRequest::Impl::start() {
    if (state_.load() != State::Idle || easy_ == nullptr) {
        return;
    }
    // The strong pointer keeps the session's core alive until start() returns, so it cannot vanish
    // between opened() and submitStart().
    const std::shared_ptr<WebSession::Core> session = session_.lock();
    if (session == nullptr || !session->opened()) {
        end(State::Failed, {}, "the web session has ended");
        return;
    }
    // Options are set before the request becomes active, so a setup failure ends it as Failed
    // without passing through Active.
    if (!configure()) {
        end(State::Failed, {}, "the request could not be set up");
        return;
    }
    if (!becomeActive(WebRequest(shared_from_this()))) {
        return;
    }
    // Must precede submitStart(), because the network thread may take the transfer at once. With
    // the opposite order, a cancel() in between would send no cancel command for a transfer
    // already under way.
    handedOver_.store(true);
    if (!session->submitStart(shared_from_this())) {
        end(State::Failed, {}, "the web session has ended");
    }
}

void WebRequest::Impl::cancel() {
    // The exchange lets one call through and makes repeats do nothing. The flag is raised before
    // state_ and handedOver_ are read, so a start() running at the same time leaves it visible to
    // the network thread.
    if (cancelRequested_.exchange(true)) {
        return;
    }
    const State state = state_.load();
    if (state == State::Idle) {
        end(State::Cancelled, {}, {});
    } else if (state == State::Active && handedOver_.load()) {
        if (const auto session = session_.lock()) {
            session->submitCancel(shared_from_this());
        }
    }
    // Active but not handed over yet: start() (inside or right after the Active notification)
    // or the network thread taking the transfer sees the flag and ends it as Cancelled.
}

// curl calls this once per header line, line ending included. Any return value other than the full
// length would abort the transfer, so ignored lines return it too.
size_t WebRequest::Impl::onHeaderLine(char* data, size_t size, size_t count, void* self) {
    auto& request = *static_cast<Impl*>(self);
    const std::size_t length = size * count;
    const std::string_view line(data, length);
    if (line.starts_with("HTTP/")) {
        // A new response head: an interim 1xx answer is replaced by the one that follows.
        request.status_ = parseStatusLine(line);
        request.headComplete_ = false;
        request.receivedHeaders_.clear();
        return length;
    }
    if (request.headComplete_ || request.status_ == 0) {
        return length;  // trailers, or lines outside a response head
    }
    const std::string_view content = trimHeaderText(line);
    // The blank line closes a head. After "HTTP/1.1 103" it leaves headComplete_ false and the
    // next status line starts over; after "HTTP/1.1 200 OK" it completes the head, and the
    // response is kept before any body arrives.
    if (content.empty()) {
        if (request.status_ >= 200) {
            request.headComplete_ = true;
            request.keepResponse(
                WebResponse(request.status_, request.url_, request.receivedHeaders_));
        }
        return length;
    }
    // Tests the raw line, as trimming has removed the leading blank from content. A value "b"
    // followed by the line "  c" becomes "b c".
    if (line.front() == ' ' || line.front() == '\t') {
        if (!request.receivedHeaders_.empty()) {  // folded continuation of the previous value
            auto& value = request.receivedHeaders_.back().second;
            value += ' ';
            value += content;
        }
        return length;
    }
    // Splits at the first colon only, so "ETag: a:b" keeps the value "a:b". A line without a colon
    // is dropped.
    const auto colon = content.find(':');
    if (colon != std::string_view::npos) {
        request.receivedHeaders_.emplace_back(
            std::string(trimHeaderText(content.substr(0, colon))),
            std::string(trimHeaderText(content.substr(colon + 1))));
    }
    return length;
}

size_t WebRequest::Impl::onBody(char* data, size_t size, size_t count, void* self) {
    auto& request = *static_cast<Impl*>(self);
    const std::size_t length = size * count;
    // Returning less than the length makes curl abort the transfer; it then ends as Cancelled.
    if (request.cancelRequested_.load()) {
        return 0;
    }
    request.received_ += length;
    // Without storage each chunk travels in its own event, copied because curl's buffer is valid
    // only during this call. Otherwise the chunks collect in memoryBody_, which finish() moves
    // into the response.
    if (request.storage_ == Storage::None) {
        request.post(new WebRequestEvent(EVT_WEB_REQUEST_DATA, request.id_, State::Active,
                                         WebRequest(request.shared_from_this()), {}, {},
                                         std::string(data, length)));
        // A handler that handles data on this thread may have cancelled inside the notification.
        if (request.cancelRequested_.load()) {
            return 0;
        }
    } else {
        request.memoryBody_.append(data, length);
    }
    return length;
}

void WebRequest::Impl::finish(CURLcode result) {
    long connectCode = 0;
    curl_easy_getinfo(easy_, CURLINFO_HTTP_CONNECTCODE, &connectCode);
    char* effectiveUrl = nullptr;
    curl_easy_getinfo(easy_, CURLINFO_EFFECTIVE_URL, &effectiveUrl);
    // The effective URL belongs to the easy handle, so it is copied here.
    const std::string url = effectiveUrl != nullptr ? effectiveUrl : url_;

    // A proxy refusing the tunnel answers the CONNECT, not the request: report its 407 as the
    // status, since that is what the user has to act on.
    const bool proxyRefused = connectCode == 407;
    // A status counts only once its head is complete. When a proxy refuses the tunnel, its headers
    // are kept from onHeaderLine(), so status is 0 here and becomes 407.
    int status = headComplete_ ? status_ : 0;
    if (proxyRefused && status == 0) {
        status = 407;
    }
    WebResponse response = headComplete_
                               ? WebResponse(status, url, receivedHeaders_, std::move(memoryBody_))
                               : WebResponse(status, url, {});

    State state = State::Failed;
    // Order matters: a cancelled transfer usually carries a curl error and would otherwise look
    // Failed, and a 401 is also a complete answer. Other statuses such as 404 or 500 end as
    // Completed, since the exchange itself worked.
    if (cancelRequested_.load()) {
        state = State::Cancelled;
    } else if (proxyRefused || (result == CURLE_OK && (status == 401 || status == 407))) {
        state = State::Unauthorized;
    } else if (result == CURLE_OK && headComplete_) {
        state = State::Completed;
    }
    std::string description;
    if (state == State::Failed) {
        // curl's buffer holds the more specific message; when it is empty, the general text for
        // the result code is used.
        description = errorBuffer_[0] != '\0' ? std::string(errorBuffer_)
                                              : std::string(curl_easy_strerror(result));
    }
    end(state, std::move(response), std::move(description));
}

void WebRequest::Impl::endBeforeSending(State state, std::string description) {
    end(state, {}, std::move(description));
}

void WebRequest::Impl::abandon() {
    endSilently();
}

WebTransferState& transferState(WebRequest::Impl& impl) {
    return impl;
}

}  // namespace installer::platform
