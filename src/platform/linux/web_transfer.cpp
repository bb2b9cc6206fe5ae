#include "platform/linux/web_transfer.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

#include <wx/event.h>

namespace installer::platform {

namespace {

bool equalsIgnoringAsciiCase(std::string_view left, std::string_view right) {
    return std::ranges::equal(left, right, [](char a, char b) {
        auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
        return lower(a) == lower(b);
    });
}

bool hasHeader(const HeaderList& headers, std::string_view name) {
    return std::ranges::any_of(
        headers, [&](const auto& header) { return equalsIgnoringAsciiCase(header.first, name); });
}

void replaceHeader(HeaderList& headers, std::string name, std::string value) {
    std::erase_if(headers,
                  [&](const auto& header) { return equalsIgnoringAsciiCase(header.first, name); });
    headers.emplace_back(std::move(name), std::move(value));
}

std::string_view trim(std::string_view text) {
    const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    while (!text.empty() && blank(text.front())) {
        text.remove_prefix(1);
    }
    while (!text.empty() && blank(text.back())) {
        text.remove_suffix(1);
    }
    return text;
}

// "HTTP/1.1 302 Found", "HTTP/2 200" -> the status, or 0.
int parseStatusLine(std::string_view line) {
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
    : session_(std::move(session)),
      handler_(handler),
      id_(id),
      url_(std::move(url)),
      easy_(curl_easy_init()),
      headers_(std::move(headers)) {}

WebRequest::Impl::~Impl() {
    if (easy_ != nullptr) {
        curl_easy_cleanup(easy_);
    }
    curl_slist_free_all(headerList_);
}

void WebRequest::Impl::setMethod(std::string method) {
    if (state_.load() == State::Idle) {
        method_ = std::move(method);
    }
}

void WebRequest::Impl::setHeader(std::string name, std::string value) {
    if (state_.load() == State::Idle) {
        replaceHeader(headers_, std::move(name), std::move(value));
    }
}

void WebRequest::Impl::setData(std::string body, std::string contentType) {
    if (state_.load() == State::Idle) {
        body_ = std::move(body);
        hasBody_ = true;
        replaceHeader(headers_, "Content-Type", std::move(contentType));
    }
}

void WebRequest::Impl::setStorage(Storage storage) {
    if (state_.load() == State::Idle) {
        storage_ = storage;
    }
}

WebResponse WebRequest::Impl::response() const {
    std::lock_guard lock(responseMutex_);
    return response_;
}

bool WebRequest::Impl::configurable() const {
    const State state = state_.load();
    return easy_ != nullptr && !handedOver_.load() &&
           (state == State::Idle || state == State::Active);
}

bool WebRequest::Impl::configure() {
    std::string method = method_.empty() ? (hasBody_ ? "POST" : "GET") : method_;
    bool ok = true;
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
        const bool suppressed = value.empty() && !hasHeader(headers_, name);
        // "Name;" is curl's spelling of a header sent with an empty value.
        const std::string line = suppressed      ? name + ":"
                                 : value.empty() ? name + ";"
                                                 : name + ": " + value;
        curl_slist* appended = curl_slist_append(headerList_, line.c_str());
        if (appended == nullptr) {
            return false;
        }
        headerList_ = appended;
    }
    set(CURLOPT_HTTPHEADER, headerList_);
    return ok;
}

void WebRequest::Impl::post(wxEvent* event) {
    if (handler_ != nullptr) {
        handler_->QueueEvent(event);
    } else {
        delete event;
    }
}

void WebRequest::Impl::end(State state, WebResponse response, std::string description) {
    State current = state_.load();
    do {
        if (current != State::Idle && current != State::Active) {
            return;
        }
    } while (!state_.compare_exchange_weak(current, state));
    {
        std::lock_guard lock(responseMutex_);
        response_ = response;
    }
    post(new WebRequestEvent(EVT_WEB_REQUEST_STATE, id_, state, WebRequest(shared_from_this()),
                             std::move(response), std::move(description)));
}

void WebRequest::Impl::start() {
    if (state_.load() != State::Idle || easy_ == nullptr) {
        return;
    }
    const std::shared_ptr<WebSession::Core> session = session_.lock();
    if (session == nullptr || !session->opened()) {
        end(State::Failed, {}, "the web session has ended");
        return;
    }
    if (!configure()) {
        end(State::Failed, {}, "the request could not be set up");
        return;
    }
    State idle = State::Idle;
    if (!state_.compare_exchange_strong(idle, State::Active)) {
        return;  // cancelled by another thread meanwhile
    }
    WebRequestEvent active(EVT_WEB_REQUEST_STATE, id_, State::Active,
                           WebRequest(shared_from_this()));
    if (handler_ != nullptr) {
        try {
            handler_->ProcessEvent(active);
        } catch (...) {
            end(State::Failed, {}, "the active notification failed");
            throw;
        }
    }
    if (cancelRequested_.load()) {
        end(State::Cancelled, {}, {});
        return;
    }
    handedOver_.store(true);
    if (!session->submitStart(shared_from_this())) {
        end(State::Failed, {}, "the web session has ended");
    }
}

void WebRequest::Impl::cancel() {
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
    const std::string_view content = trim(line);
    if (content.empty()) {
        if (request.status_ >= 200) {
            request.headComplete_ = true;
            std::lock_guard lock(request.responseMutex_);
            request.response_ =
                WebResponse(request.status_, request.url_, request.receivedHeaders_);
        }
        return length;
    }
    if (line.front() == ' ' || line.front() == '\t') {
        if (!request.receivedHeaders_.empty()) {  // folded continuation of the previous value
            auto& value = request.receivedHeaders_.back().second;
            value += ' ';
            value += content;
        }
        return length;
    }
    const auto colon = content.find(':');
    if (colon != std::string_view::npos) {
        request.receivedHeaders_.emplace_back(std::string(trim(content.substr(0, colon))),
                                              std::string(trim(content.substr(colon + 1))));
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
    const std::string url = effectiveUrl != nullptr ? effectiveUrl : url_;

    // A proxy refusing the tunnel answers the CONNECT, not the request: report its 407 as the
    // status, since that is what the user has to act on.
    const bool proxyRefused = connectCode == 407;
    int status = headComplete_ ? status_ : 0;
    if (proxyRefused && status == 0) {
        status = 407;
    }
    WebResponse response = headComplete_
                               ? WebResponse(status, url, receivedHeaders_, std::move(memoryBody_))
                               : WebResponse(status, url, {});

    State state = State::Failed;
    if (cancelRequested_.load()) {
        state = State::Cancelled;
    } else if (proxyRefused || (result == CURLE_OK && (status == 401 || status == 407))) {
        state = State::Unauthorized;
    } else if (result == CURLE_OK && headComplete_) {
        state = State::Completed;
    }
    std::string description;
    if (state == State::Failed) {
        description = errorBuffer_[0] != '\0' ? std::string(errorBuffer_)
                                              : std::string(curl_easy_strerror(result));
    }
    end(state, std::move(response), std::move(description));
}

void WebRequest::Impl::endBeforeSending(State state, std::string description) {
    end(state, {}, std::move(description));
}

void WebRequest::Impl::abandon() {
    State current = state_.load();
    while ((current == State::Idle || current == State::Active) &&
           !state_.compare_exchange_weak(current, State::Cancelled)) {
    }
}

// The handle class forwards to the implementation; an empty handle does nothing.

int WebRequest::id() const {
    return impl_ ? impl_->id() : wxID_ANY;
}

void WebRequest::setMethod(std::string method) {
    if (impl_) {
        impl_->setMethod(std::move(method));
    }
}

void WebRequest::setHeader(std::string name, std::string value) {
    if (impl_) {
        impl_->setHeader(std::move(name), std::move(value));
    }
}

void WebRequest::setData(std::string body, std::string contentType) {
    if (impl_) {
        impl_->setData(std::move(body), std::move(contentType));
    }
}

void WebRequest::setStorage(Storage storage) {
    if (impl_) {
        impl_->setStorage(storage);
    }
}

void WebRequest::start() {
    if (impl_) {
        impl_->start();
    }
}

void WebRequest::cancel() {
    if (impl_) {
        impl_->cancel();
    }
}

WebRequest::State WebRequest::state() const {
    return impl_ ? impl_->state() : State::Idle;
}

WebResponse WebRequest::response() const {
    return impl_ ? impl_->response() : WebResponse();
}

std::uint64_t WebRequest::bytesReceived() const {
    return impl_ ? impl_->bytesReceived() : 0;
}

void* WebRequest::nativeHandle() const {
    return impl_ ? impl_->easy() : nullptr;
}

}  // namespace installer::platform
