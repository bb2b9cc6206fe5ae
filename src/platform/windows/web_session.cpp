/*
 * Runs HTTP and HTTPS requests asynchronously on WinHTTP and reports their data and outcome as
 * wxWidgets events. A request is created idle; start() opens its handles, enters it in the
 * session's running set and sends it, after which WinHTTP's callback drives it through head, query
 * and read steps until end() posts the final state. Callbacks may arrive on WinHTTP's threads, so
 * the steps run under the request's mutex_, which the same thread may take again, while depth_
 * counts the frames inside it. The request handle is closed only at depth zero and outside the
 * lock, and the closing callback then releases the request's hold on itself. Ending the session
 * abandons what is still running, and no event is queued for those requests afterwards.
 */
#include <algorithm>
#include <string_view>

#include <wx/event.h>

#include "platform/unicode_text.h"
#include "platform/windows/web_transfer.h"

namespace installer::platform {

namespace {

// Upper limit of one read, and so of buffer_ and of one data event. With 200 000 bytes waiting,
// the first read takes 65 536 and a later query reports the rest.
constexpr DWORD kReadChunk = 64 * 1024;

// The parts of an absolute http or https URL WinHTTP needs; empty host when it is not one.
struct UrlParts {
    bool secure = false;
    std::wstring host;
    // The port written in the URL, or the scheme's default (80 or 443) when it names none.
    INTERNET_PORT port = 0;
    // What is asked of the server, without the fragment; never empty once host is set.
    std::wstring pathAndQuery;
};

// Only a fully accepted URL fills the result, so callers need to test nothing but host. A path
// "/a" with the extra part "?b=1#c" comes out as "/a?b=1".
UrlParts splitUrl(std::string_view url) {
    const std::wstring wide = wideFromUtf8Replacing(url);
    URL_COMPONENTS components{};
    components.dwStructSize = sizeof(components);
    // A length of -1 beside a null pointer asks for a pointer into the input instead of a copy.
    // The components therefore point into wide and are not null-terminated, which is why each is
    // copied with its length before wide goes away.
    components.dwSchemeLength = static_cast<DWORD>(-1);
    components.dwHostNameLength = static_cast<DWORD>(-1);
    components.dwUrlPathLength = static_cast<DWORD>(-1);
    components.dwExtraInfoLength = static_cast<DWORD>(-1);
    UrlParts parts;
    if (wide.empty() ||
        !WinHttpCrackUrl(wide.c_str(), static_cast<DWORD>(wide.size()), 0, &components) ||
        (components.nScheme != INTERNET_SCHEME_HTTP &&
         components.nScheme != INTERNET_SCHEME_HTTPS) ||
        components.lpszHostName == nullptr || components.dwHostNameLength == 0) {
        return parts;
    }
    parts.secure = components.nScheme == INTERNET_SCHEME_HTTPS;
    parts.host.assign(components.lpszHostName, components.dwHostNameLength);
    parts.port = components.nPort;
    if (components.lpszUrlPath != nullptr) {
        parts.pathAndQuery.assign(components.lpszUrlPath, components.dwUrlPathLength);
    }
    if (components.lpszExtraInfo != nullptr) {
        // The fragment never goes to the server.
        std::wstring extra(components.lpszExtraInfo, components.dwExtraInfoLength);
        // find gives npos when there is no fragment, and erase would throw for a position past the
        // end; min turns that into the size, which erases nothing. For "?b=1#c" the position is 4
        // and "?b=1" remains.
        extra.erase(std::min(extra.size(), extra.find(L'#')));
        parts.pathAndQuery += extra;
    }
    if (parts.pathAndQuery.empty()) {
        parts.pathAndQuery = L"/";
    }
    return parts;
}

// "WinHTTP error 12029: A connection with the server could not be established".
std::string describeError(DWORD error) {
    // The number comes first, so the description is useful even when no message text is found or
    // it can't be converted.
    std::string description = "WinHTTP error " + std::to_string(error);
    wchar_t* text = nullptr;
    // WinHTTP keeps the texts of its own errors in its module, while other codes come from the
    // system table, hence both sources. Inserts are ignored because no arguments are passed for
    // them.
    const DWORD flags = FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_IGNORE_INSERTS |
                        FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_FROM_HMODULE;
    // With the allocate flag the function stores the address of a buffer of its own in text, so
    // the address of the pointer is passed under a cast. That buffer is released with LocalFree
    // below.
    const DWORD length = FormatMessageW(flags, GetModuleHandleW(L"winhttp.dll"), error, 0,
                                        reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    if (length != 0 && text != nullptr) {
        const std::string message(
            trimHeaderText(utf8FromWide(std::wstring_view(text, length)).value_or(std::string())));
        if (!message.empty()) {
            description += ": " + message;
        }
    }
    if (text != nullptr) {
        LocalFree(text);
    }
    return description;
}

}  // namespace

// --- the session ---

WebSession::Core::Core() {
    // The system's proxy settings; before Windows 8.1 only the WinHTTP ones exist.
    session_ = WinHttpOpen(nullptr, WINHTTP_ACCESS_TYPE_AUTOMATIC_PROXY, WINHTTP_NO_PROXY_NAME,
                           WINHTTP_NO_PROXY_BYPASS, WINHTTP_FLAG_ASYNC);
    if (session_ == nullptr) {
        session_ = WinHttpOpen(nullptr, WINHTTP_ACCESS_TYPE_DEFAULT_PROXY, WINHTTP_NO_PROXY_NAME,
                               WINHTTP_NO_PROXY_BYPASS, WINHTTP_FLAG_ASYNC);
    }
    // A null session_ is the lasting mark of failure: enter() refuses every request while it is
    // null.
    if (session_ == nullptr) {
        return;
    }
    // The services time their requests themselves; the stack must not give up before they do.
    const bool ok = WinHttpSetTimeouts(session_, 0, 0, 0, 0) &&
                    WinHttpSetStatusCallback(
                        session_, &WebRequest::Impl::onStatus,
                        WINHTTP_CALLBACK_FLAG_ALL_COMPLETIONS | WINHTTP_CALLBACK_FLAG_HANDLES,
                        0) != WINHTTP_INVALID_STATUS_CALLBACK;
    // A session without the callback could start requests but never hear of their completion, so a
    // half-configured one is closed and counts as not opened.
    if (!ok) {
        WinHttpCloseHandle(session_);
        session_ = nullptr;
    }
}

// Running requests are abandoned before the session handle they were opened on is closed.
WebSession::Core::~Core() {
    stop();
    if (session_ != nullptr) {
        WinHttpCloseHandle(session_);
    }
}

// Takes shared ownership, so a running request survives its caller dropping it. The test and the
// insertion share one lock with stop(), so a request is either refused or in the set that stop()
// takes over.
bool WebSession::Core::enter(std::shared_ptr<WebRequest::Impl> request) {
    std::lock_guard lock(mutex_);
    if (stopping_ || session_ == nullptr) {
        return false;
    }
    running_.insert(std::move(request));
    return true;
}

// Does nothing when the request is no longer in the set, as happens when its closing callback
// comes after stop() has emptied it.
void WebSession::Core::leave(WebRequest::Impl* request) {
    std::lock_guard lock(mutex_);
    std::erase_if(running_, [&](const auto& running) { return running.get() == request; });
}

// Can be called repeatedly: the WebSession destructor calls it and ~Core calls it again, and only
// the first call acts.
void WebSession::Core::stop() {
    std::set<std::shared_ptr<WebRequest::Impl>> running;
    {
        // The set is swapped out here and worked through after the lock is released, because
        // abandon() can close a handle and the closing callback calls leave(), which takes this
        // mutex. The local set keeps the requests alive during the loop.
        std::lock_guard lock(mutex_);
        if (stopping_) {
            return;
        }
        stopping_ = true;
        running.swap(running_);
    }
    // Each abandon waits for a notification of that request in progress on another thread, so
    // nothing of these requests reaches a handler afterwards.
    for (const auto& request : running) {
        request->abandon();
    }
}

WebSession::WebSession() : core_(std::make_shared<Core>()) {}

// Stops explicitly instead of relying on ~Core, since a start() in progress on another thread may
// hold the core a little longer.
WebSession::~WebSession() {
    core_->stop();
}

bool WebSession::isOpened() const {
    return core_->opened();
}

// Returns an empty WebRequest when the session isn't open or the URL isn't absolute http or https.
// The default headers are copied into the request, so a later setHeader() affects only requests
// created after it.
WebRequest WebSession::createRequest(wxEvtHandler* handler, std::string_view url, int id) {
    if (!isOpened() || splitUrl(url).host.empty()) {
        return {};
    }
    return WebRequest(std::make_shared<WebRequest::Impl>(core_, handler, id, std::string(url),
                                                         core_->defaultHeaders));
}

// Appends without looking for the same name. When a name is given twice, send() lets the later
// value replace the earlier one.
void WebSession::setHeader(std::string name, std::string value) {
    core_->defaultHeaders.emplace_back(std::move(name), std::move(value));
}

// The core keeps ownership and closes the handle itself; callers only borrow it.
void* WebSession::nativeHandle() const {
    return core_->session();
}

// --- one request ---

WebRequest::Impl::Impl(std::weak_ptr<WebSession::Core> session, wxEvtHandler* handler, int id,
                       std::string url, HeaderList headers)
    : WebTransferState(std::move(session), handler, id, std::move(url), std::move(headers)) {}

WebRequest::Impl::~Impl() {
    // Only reached with handles still open when they were never handed to WinHTTP's callback.
    if (HINTERNET request = request_.exchange(nullptr)) {
        WinHttpCloseHandle(request);
    }
    if (connection_ != nullptr) {
        WinHttpCloseHandle(connection_);
    }
}

// True only between the opening of the handles and the sending, which is the time of the Active
// notification in start(). Options set later could no longer shape the request.
bool WebRequest::Impl::configurable() const {
    return request_.load() != nullptr && !sent_.load() && state_.load() == State::Active;
}

// On failure, whatever has been opened stays in the members for the destructor to close. The path
// is sent as it stands in the URL, since WinHTTP's own escaping is disabled.
bool WebRequest::Impl::openHandles(const std::shared_ptr<WebSession::Core>& session) {
    const UrlParts parts = splitUrl(url_);
    if (parts.host.empty()) {
        return false;
    }
    connection_ = WinHttpConnect(session->session(), parts.host.c_str(), parts.port, 0);
    if (connection_ == nullptr) {
        return false;
    }
    // A method set explicitly wins; otherwise a body implies POST and its absence GET.
    const std::string method = method_.empty() ? (hasBody_ ? "POST" : "GET") : method_;
    // Kept for readHead(): the answer to HEAD may declare a length although no body follows.
    isHead_ = method == "HEAD";
    // No accept types: the stack adds no Accept header of its own.
    HINTERNET request = WinHttpOpenRequest(
        connection_, wideFromUtf8Replacing(method).c_str(), parts.pathAndQuery.c_str(), nullptr,
        WINHTTP_NO_REFERER, WINHTTP_DEFAULT_ACCEPT_TYPES,
        WINHTTP_FLAG_ESCAPE_DISABLE | (parts.secure ? WINHTTP_FLAG_SECURE : 0));
    if (request == nullptr) {
        return false;
    }
    // Stored before the options are set, so that the destructor closes the handle if one of them
    // fails.
    request_.store(request);
    // Redirects are the caller's business, cookies and credentials too; the stack decodes
    // nothing unless asked (WINHTTP_OPTION_DECOMPRESSION), and is never asked.
    DWORD redirectPolicy = WINHTTP_OPTION_REDIRECT_POLICY_NEVER;
    DWORD disabled = WINHTTP_DISABLE_COOKIES | WINHTTP_DISABLE_REDIRECTS;
    // The high level keeps WinHTTP from answering a server's challenge with the logged-on user's
    // credentials.
    DWORD autoLogon = WINHTTP_AUTOLOGON_SECURITY_LEVEL_HIGH;
    return WinHttpSetOption(request, WINHTTP_OPTION_REDIRECT_POLICY, &redirectPolicy,
                            sizeof(redirectPolicy)) &&
           WinHttpSetOption(request, WINHTTP_OPTION_DISABLE_FEATURE, &disabled, sizeof(disabled)) &&
           WinHttpSetOption(request, WINHTTP_OPTION_AUTOLOGON_POLICY, &autoLogon,
                            sizeof(autoLogon));
}

// Works once per request, from Idle only. The handles must exist before the Active notification,
// so that options can be set during it, and the context must be set before sending, so that
// callbacks find this object.
void WebRequest::Impl::start() {
    if (state_.load() != State::Idle) {
        return;
    }
    const std::shared_ptr<WebSession::Core> session = session_.lock();
    if (session == nullptr || !session->opened()) {
        end(State::Failed, {}, "the web session has ended");
        return;
    }
    if (!openHandles(session)) {
        end(State::Failed, {}, describeError(GetLastError()));
        return;
    }
    if (!becomeActive(WebRequest(shared_from_this()))) {
        return;
    }
    // From here configurable() is false, and cancel() closes the handle itself instead of leaving
    // the flag for this method to find.
    sent_.store(true);
    // From here on WinHTTP owns the handle: it reports through the callback until
    // HANDLE_CLOSING, and the session keeps the request alive until then.
    if (!session->enter(shared_from_this())) {
        end(State::Failed, {}, "the web session has ended");
        return;
    }
    {
        // Held through the sending, so a callback arriving on another thread waits until this
        // block is finished.
        std::lock_guard lock(mutex_);
        // A deliberate cycle: the request owns itself while WinHTTP holds its raw address as
        // context. The HANDLE_CLOSING callback breaks it.
        keepAlive_ = shared_from_this();
        auto context = reinterpret_cast<DWORD_PTR>(this);
        if (!WinHttpSetOption(request_.load(), WINHTTP_OPTION_CONTEXT_VALUE, &context,
                              sizeof(context))) {
            // No callback can reach this request: close it here and let the session forget it.
            const DWORD error = GetLastError();
            keepAlive_.reset();
            end(State::Failed, {}, describeError(error));
            session->leave(this);
            return;
        }
        // A callback may run inside the sending call on this same thread. The raised depth makes
        // its closeIfDone() leave the handle open, so it is not closed under send(); the call
        // after this block closes it if needed.
        ++depth_;
        if (!cancelRequested_.load() && !send()) {
            failWith(GetLastError());
        }
        --depth_;
    }
    closeIfDone();
}

bool WebRequest::Impl::send() {
    const HINTERNET request = request_.load();
    for (const auto& [name, value] : headers_) {
        const std::wstring line = wideFromUtf8Replacing(name + ": " + value);
        // Add and replace together set the header whether or not the request already has one of
        // that name, leaving a single value.
        if (!WinHttpAddRequestHeaders(request, line.c_str(), static_cast<DWORD>(line.size()),
                                      WINHTTP_ADDREQ_FLAG_ADD | WINHTTP_ADDREQ_FLAG_REPLACE)) {
            return false;
        }
    }
    const bool sendsBody = hasBody_ || method_ == "POST";
    const DWORD length = sendsBody ? static_cast<DWORD>(body_.size()) : 0;
    // WinHTTP reads the body from this address after the call has returned, so body_ must stay
    // unchanged until SENDREQUEST_COMPLETE.
    return WinHttpSendRequest(request, WINHTTP_NO_ADDITIONAL_HEADERS, 0,
                              length != 0 ? body_.data() : WINHTTP_NO_REQUEST_DATA, length, length,
                              reinterpret_cast<DWORD_PTR>(this));
}

// WinHTTP's entry point for all requests of the session, called on its own threads or inside a
// call made to it. It finds the request from the context, handles the status under the lock, then
// closes the handle if the request is over.
void CALLBACK WebRequest::Impl::onStatus(HINTERNET handle, DWORD_PTR context, DWORD status,
                                         void* info, DWORD length) {
    (void)handle;
    if (context == 0) {
        return;  // a connection handle, or a request not handed over yet
    }
    auto* request = reinterpret_cast<Impl*>(context);
    // The request holds itself until HANDLE_CLOSING, the last call for it.
    const std::shared_ptr<Impl> self = request->shared_from_this();
    {
        std::lock_guard lock(self->mutex_);
        ++self->depth_;
        self->handleStatus(status, info, length);
        --self->depth_;
    }
    if (status == WINHTTP_CALLBACK_STATUS_HANDLE_CLOSING) {
        if (const auto session = self->session_.lock()) {
            session->leave(self.get());
        }
        // self was declared before this lock and so is destroyed after it; dropping keepAlive_
        // can't destroy the mutex while it is held.
        std::lock_guard lock(self->mutex_);
        self->keepAlive_.reset();
        return;
    }
    self->closeIfDone();
}

// Runs with mutex_ held. Each step starts at most one asynchronous operation, whose completion
// brings the next call: send, receive, head, then query and read in turn until the body ends. A
// cancelled request starts nothing more, and closeIfDone() then closes it.
void WebRequest::Impl::handleStatus(DWORD status, void* info, DWORD length) {
    switch (status) {
        case WINHTTP_CALLBACK_STATUS_SENDREQUEST_COMPLETE:
            if (!cancelRequested_.load() && !WinHttpReceiveResponse(request_.load(), nullptr)) {
                failWith(GetLastError());
            }
            break;
        case WINHTTP_CALLBACK_STATUS_HEADERS_AVAILABLE:
            readHead();
            break;
        case WINHTTP_CALLBACK_STATUS_DATA_AVAILABLE: {
            const DWORD available = *static_cast<const DWORD*>(info);
            if (available == 0) {
                bodyEnded();
                break;
            }
            if (cancelRequested_.load()) {
                break;
            }
            // A member and not a local, because the read fills it after this call has returned.
            buffer_.resize(std::min<DWORD>(available, kReadChunk));
            if (!WinHttpReadData(request_.load(), buffer_.data(),
                                 static_cast<DWORD>(buffer_.size()), nullptr)) {
                failWith(GetLastError());
            }
            break;
        }
        case WINHTTP_CALLBACK_STATUS_READ_COMPLETE:
            if (length == 0) {
                bodyEnded();
                break;
            }
            if (cancelRequested_.load()) {
                break;
            }
            // Counted for both kinds of storage, since bodyEnded() compares it with the declared
            // length.
            received_ += length;
            if (storage_ == Storage::None) {
                // The event carries its own copy of the bytes, as the next read reuses buffer_.
                post(new WebRequestEvent(EVT_WEB_REQUEST_DATA, id_, State::Active,
                                         WebRequest(shared_from_this()), {}, {},
                                         std::string(static_cast<const char*>(info), length)));
                // A handler that handles data on this thread may have cancelled inside the
                // notification.
                if (cancelRequested_.load()) {
                    break;
                }
            } else {
                memoryBody_.append(static_cast<const char*>(info), length);
            }
            // Asked for only once this chunk has been copied out, so the next read can't overwrite
            // it.
            readNext();
            break;
        case WINHTTP_CALLBACK_STATUS_REQUEST_ERROR: {
            const auto* result = static_cast<const WINHTTP_ASYNC_RESULT*>(info);
            if (cancelRequested_.load() || result->dwError == ERROR_WINHTTP_OPERATION_CANCELLED) {
                end(State::Cancelled, {}, {});
            } else {
                failWith(result->dwError);
            }
            break;
        }
        case WINHTTP_CALLBACK_STATUS_HANDLE_CLOSING:
            // Closed without an answer: only a cancel or the session's end closes it early.
            end(State::Cancelled, {}, {});
            // The connection outlives the request handle opened on it and is closed only now that
            // this one is gone.
            if (connection_ != nullptr) {
                WinHttpCloseHandle(connection_);
                connection_ = nullptr;
            }
            break;
        default:
            break;
    }
}

// Collects status and headers, works out how long the body should be, and starts the reading
// unless the request was cancelled.
void WebRequest::Impl::readHead() {
    const HINTERNET request = request_.load();
    DWORD status = 0;
    DWORD size = sizeof(status);
    DWORD rawSize = 0;
    if (!WinHttpQueryHeaders(request, WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER,
                             WINHTTP_HEADER_NAME_BY_INDEX, &status, &size,
                             WINHTTP_NO_HEADER_INDEX)) {
        failWith(GetLastError());
        return;
    }
    // Without a buffer this call is expected to fail; it only puts the needed size, in bytes, into
    // rawSize.
    WinHttpQueryHeaders(request, WINHTTP_QUERY_RAW_HEADERS_CRLF, WINHTTP_HEADER_NAME_BY_INDEX,
                        WINHTTP_NO_OUTPUT_BUFFER, &rawSize, WINHTTP_NO_HEADER_INDEX);
    // Bytes become wchar_t units, with one to spare. A head of 99 characters needs 200 bytes with
    // its terminator, giving 101 units; the second query then reports 198 bytes, and the resize
    // below leaves 99.
    std::wstring raw(rawSize / sizeof(wchar_t) + 1, L'\0');
    rawSize = static_cast<DWORD>(raw.size() * sizeof(wchar_t));
    if (!WinHttpQueryHeaders(request, WINHTTP_QUERY_RAW_HEADERS_CRLF, WINHTTP_HEADER_NAME_BY_INDEX,
                             raw.data(), &rawSize, WINHTTP_NO_HEADER_INDEX)) {
        failWith(GetLastError());
        return;
    }
    raw.resize(rawSize / sizeof(wchar_t));

    // The first line is the status line; a line starting with a blank continues the one before.
    receivedHeaders_.clear();
    const std::string text = utf8FromWide(raw).value_or(std::string());
    std::size_t position = text.find('\n');
    bool chunked = false;
    // position is the newline before the line to read. In "S\nA: 1\n" it starts at 1 and the next
    // newline is at 6, so the line is the 4 characters from index 2; then position is 6, nothing
    // follows, and the loop ends.
    while (position != std::string::npos && position + 1 < text.size()) {
        const std::size_t next = text.find('\n', position + 1);
        const std::string_view line(
            text.data() + position + 1,
            (next == std::string::npos ? text.size() : next) - position - 1);
        position = next;
        const std::string_view content = trimHeaderText(line);
        // Tested before line.front(), which is undefined on an empty line.
        if (content.empty()) {
            continue;
        }
        if (line.front() == ' ' || line.front() == '\t') {
            if (!receivedHeaders_.empty()) {
                receivedHeaders_.back().second += ' ';
                receivedHeaders_.back().second += content;
            }
            continue;
        }
        // Only the first colon separates, so a value such as "a:80" keeps its own. A line without
        // one is skipped.
        const auto colon = content.find(':');
        if (colon != std::string_view::npos) {
            receivedHeaders_.emplace_back(std::string(trimHeaderText(content.substr(0, colon))),
                                          std::string(trimHeaderText(content.substr(colon + 1))));
        }
    }
    // -1 stands for an unknown length and switches off the check in bodyEnded().
    declaredLength_ = -1;
    for (const auto& [name, value] : receivedHeaders_) {
        if (equalsIgnoringAsciiCase(name, "Transfer-Encoding")) {
            chunked = true;
        } else if (equalsIgnoringAsciiCase(name, "Content-Length")) {
            // stoll throws on text that isn't a number and on one too large; either leaves the
            // length unknown. Of several Content-Length headers the last decides.
            try {
                declaredLength_ = std::stoll(value);
            } catch (...) {
                declaredLength_ = -1;
            }
        }
    }
    // Chunked transfer marks its own end, and the answers to HEAD, 204 and 304 have no body, so a
    // declared length must not be held against the bytes received.
    if (chunked || isHead_ || status == 204 || status == 304) {
        declaredLength_ = -1;
    }
    status_ = static_cast<int>(status);
    headComplete_ = true;
    keepResponse(WebResponse(status_, url_, receivedHeaders_));
    if (!cancelRequested_.load()) {
        readNext();
    }
}

void WebRequest::Impl::readNext() {
    // Asking what is available first makes each chunk whatever has arrived, instead of waiting
    // for a full buffer.
    if (!WinHttpQueryDataAvailable(request_.load(), nullptr)) {
        failWith(GetLastError());
    }
}

// Tells a complete body from a connection that closed early: 600 bytes received of 1000 declared
// is a failure. Other HTTP error statuses, such as 500, still count as Completed; only 401 and 407
// are reported as Unauthorized.
void WebRequest::Impl::bodyEnded() {
    if (declaredLength_ >= 0 && received_.load() < static_cast<std::uint64_t>(declaredLength_)) {
        failWith(ERROR_WINHTTP_CONNECTION_ERROR);
        return;
    }
    State state = State::Completed;
    if (cancelRequested_.load()) {
        state = State::Cancelled;
    } else if (status_ == 401 || status_ == 407) {
        state = State::Unauthorized;
    }
    end(state, WebResponse(status_, url_, receivedHeaders_, std::move(memoryBody_)), {});
}

// A cancel takes precedence, since the error is then usually just its consequence. Without a head
// the response carries status 0.
void WebRequest::Impl::failWith(DWORD error) {
    if (cancelRequested_.load()) {
        end(State::Cancelled, {}, {});
        return;
    }
    // The head stays readable when it arrived; the body of a failed transfer is not kept.
    WebResponse response =
        headComplete_ ? WebResponse(status_, url_, receivedHeaders_) : WebResponse(0, url_, {});
    end(State::Failed, std::move(response), describeError(error));
}

// Called after the caller has released its own hold on the lock. It closes the handle once the
// request has ended, been cancelled or been abandoned, and does nothing while it is still active.
void WebRequest::Impl::closeIfDone() {
    const State state = state_.load();
    if (state == State::Active && !cancelRequested_.load() && !abandoned_.load()) {
        return;
    }
    HINTERNET request = nullptr;
    {
        std::lock_guard lock(mutex_);
        if (depth_ != 0) {
            return;  // the outermost caller holding the lock closes it
        }
        endIfCancelled();
        // The exchange hands the handle to one closer only; cancel() and the destructor take it
        // the same way and find null afterwards.
        request = request_.exchange(nullptr);
    }
    // Outside the lock: WinHTTP may report the closing on another thread, which needs it.
    if (request != nullptr) {
        WinHttpCloseHandle(request);
    }
}

void WebRequest::Impl::endIfCancelled() {
    // Ends the request at once, with the head as far as it came: WinHTTP may report the closing
    // only when a blocked receive returns (Wine does). No data notification follows, since each
    // checks the flag under the same lock.
    if (cancelRequested_.load()) {
        end(State::Cancelled, response(), {});
    }
}

// Takes ownership of the event: QueueEvent passes it on to the handler's queue, and otherwise it
// is deleted here.
void WebRequest::Impl::post(wxEvent* event) {
    if (handler_ != nullptr && !abandoned_.load()) {
        handler_->QueueEvent(event);
    } else {
        delete event;
    }
}

// The single way to a final state event. Several paths may try to end the same request, for
// example when the handle closes after a normal completion, and settle() decides whether this
// attempt counts.
void WebRequest::Impl::end(State state, WebResponse response, std::string description) {
    std::lock_guard lock(mutex_);
    if (!settle(state, response)) {
        return;
    }
    post(new WebRequestEvent(EVT_WEB_REQUEST_STATE, id_, state, WebRequest(shared_from_this()),
                             std::move(response), std::move(description)));
}

void WebRequest::Impl::cancel() {
    // Set before anything else, so steps running on other threads see it; only the first cancel
    // goes further.
    if (cancelRequested_.exchange(true)) {
        return;
    }
    const State state = state_.load();
    if (state == State::Idle) {
        end(State::Cancelled, {}, {});
        return;
    }
    if (state != State::Active || !sent_.load()) {
        // Active but not sent yet: start() sees the flag after the Active notification.
        return;
    }
    // Never blocks: when the callback holds the lock, it closes the handle as it leaves.
    if (!mutex_.try_lock()) {
        return;
    }
    // try_lock also succeeds when this thread already holds the mutex, as when a handler cancels
    // inside a notification. The depth is then not zero, and the outer frame ends and closes the
    // request on its way out.
    const bool nested = depth_ != 0;
    HINTERNET request = nullptr;
    if (!nested) {
        endIfCancelled();
        request = request_.exchange(nullptr);
    }
    mutex_.unlock();
    if (request != nullptr) {
        WinHttpCloseHandle(request);
    }
}

// Unlike cancel(), this waits for the lock and so for a callback in progress. Once the flag is set
// under it, post() deletes events instead of queuing them.
void WebRequest::Impl::abandon() {
    {
        std::lock_guard lock(mutex_);
        abandoned_.store(true);
        endSilently();
    }
    closeIfDone();
}

// The request derives from its transfer state, so this is the same object and the reference is
// valid only as long as impl.
WebTransferState& transferState(WebRequest::Impl& impl) {
    return impl;
}

}  // namespace installer::platform
