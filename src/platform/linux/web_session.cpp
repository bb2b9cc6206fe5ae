/*
 * Runs a session's transfers on one worker thread that drives a curl multi handle. Callers queue
 * start and cancel commands under a mutex and wake the worker, which takes the queue, adds or
 * removes easy handles, lets curl make progress and tells each request how it ended. The map of
 * running transfers is used here by the worker alone and so takes no lock. Stopping joins the
 * worker before the multi handle is freed.
 */
#include <mutex>

#include "platform/linux/web_transfer.h"

namespace installer::platform {

namespace {

// The outcome of the single attempt is kept for the whole process: after a failure each later
// session stays without a worker.
bool initializeCurl() {
    static std::once_flag once;
    static bool initialized = false;
    std::call_once(once, [] { initialized = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK; });
    return initialized;
}

// An absolute http or https URL that curl can parse.
bool isHttpUrl(std::string_view url) {
    CURLU* parsed = curl_url();
    if (parsed == nullptr) {
        return false;
    }
    bool ok = curl_url_set(parsed, CURLUPART_URL, std::string(url).c_str(), 0) == CURLUE_OK;
    char* scheme = nullptr;
    if (ok && curl_url_get(parsed, CURLUPART_SCHEME, &scheme, 0) == CURLUE_OK) {
        const std::string_view text(scheme);
        ok = text == "http" || text == "https";
        curl_free(scheme);
    } else {
        ok = false;
    }
    curl_url_cleanup(parsed);
    return ok;
}

}  // namespace

WebSession::Core::Core() {
    if (!initializeCurl()) {
        return;
    }
    multi_ = curl_multi_init();
    if (multi_ != nullptr) {
        thread_ = std::thread([this] { run(); });
    }
}

WebSession::Core::~Core() {
    // The worker uses multi_ until it is joined, and detaches its running transfers on the way
    // out, so cleanup has to come second.
    stop();
    if (multi_ != nullptr) {
        curl_multi_cleanup(multi_);
    }
}

bool WebSession::Core::submitStart(std::shared_ptr<WebRequest::Impl> request) {
    {
        std::lock_guard lock(mutex_);
        if (stopping_ || !thread_.joinable()) {
            return false;
        }
        commands_.push_back({true, std::move(request)});
    }
    // A wakeup sent before the worker reaches curl_multi_poll makes that next poll return at once,
    // so a command queued just after the swap in run does not wait out the timeout.
    curl_multi_wakeup(multi_);
    return true;
}

void WebSession::Core::submitCancel(std::shared_ptr<WebRequest::Impl> request) {
    {
        std::lock_guard lock(mutex_);
        if (stopping_ || !thread_.joinable()) {
            return;
        }
        commands_.push_back({false, std::move(request)});
    }
    curl_multi_wakeup(multi_);
}

void WebSession::Core::stop() {
    {
        std::lock_guard lock(mutex_);
        if (stopping_) {
            return;
        }
        stopping_ = true;
    }
    // Joined outside the lock, because the worker needs the mutex to see stopping_. The worker
    // itself must not be the first to call stop, as it would join itself.
    if (thread_.joinable()) {
        curl_multi_wakeup(multi_);
        thread_.join();
    }
}

void WebSession::Core::run() {
    while (true) {
        std::deque<Command> commands;
        {
            std::lock_guard lock(mutex_);
            if (stopping_) {
                break;
            }
            commands.swap(commands_);
        }
        runCommands(commands);
        int stillRunning = 0;
        curl_multi_perform(multi_, &stillRunning);
        collectFinished();
        // Returns early on socket activity, a curl timeout or a wakeup. Unlike curl_multi_wait it
        // also sleeps when there are no transfers, so an idle session does not spin.
        curl_multi_poll(multi_, nullptr, 0, 1000, nullptr);
    }

    // The session is going away: drop every transfer silently.
    for (auto& [easy, request] : running_) {
        curl_multi_remove_handle(multi_, easy);
        request->abandon();
    }
    running_.clear();
    std::lock_guard lock(mutex_);
    // Starts never carried out end here. A cancel left in the queue can reach a request already
    // abandoned above, so abandon may be called twice on it.
    for (auto& command : commands_) {
        command.request->abandon();
    }
    commands_.clear();
}

void WebSession::Core::runCommands(std::deque<Command>& commands) {
    for (auto& command : commands) {
        CURL* easy = command.request->easy();
        if (command.start) {
            // Catches a cancel requested before the start was carried out. The handle then never
            // enters running_, and a cancel command that follows finds nothing and is ignored.
            if (command.request->cancelRequested()) {
                command.request->endBeforeSending(WebRequest::State::Cancelled, {});
            } else if (curl_multi_add_handle(multi_, easy) != CURLM_OK) {
                command.request->endBeforeSending(WebRequest::State::Failed,
                                                  "the transfer could not be started");
            } else {
                running_.emplace(easy, command.request);
            }
        } else if (const auto it = running_.find(easy); it != running_.end()) {
            // This copy keeps the request alive once its map entry is erased.
            const auto request = it->second;
            running_.erase(it);
            curl_multi_remove_handle(multi_, easy);
            request->finish(CURLE_ABORTED_BY_CALLBACK);
        }
    }
}

void WebSession::Core::collectFinished() {
    int left = 0;
    while (CURLMsg* message = curl_multi_info_read(multi_, &left)) {
        if (message->msg != CURLMSG_DONE) {
            continue;
        }
        // The message dies with the handle's removal: copy it first.
        CURL* easy = message->easy_handle;
        const CURLcode result = message->data.result;
        const auto it = running_.find(easy);
        if (it == running_.end()) {
            continue;
        }
        const auto request = it->second;
        running_.erase(it);
        curl_multi_remove_handle(multi_, easy);
        request->finish(result);
    }
}

WebSession::WebSession() : core_(std::make_shared<Core>()) {}

WebSession::~WebSession() {
    // Stopped explicitly because createRequest passes core_ on to requests, so the core could
    // outlive the session.
    core_->stop();
}

bool WebSession::isOpened() const {
    return core_->opened();
}

WebRequest WebSession::createRequest(wxEvtHandler* handler, std::string_view url, int id) {
    if (!isOpened() || !isHttpUrl(url)) {
        return {};
    }
    auto impl = std::make_shared<WebRequest::Impl>(core_, handler, id, std::string(url),
                                                   core_->defaultHeaders);
    if (!impl->valid()) {
        return {};
    }
    return WebRequest(std::move(impl));
}

void WebSession::setHeader(std::string name, std::string value) {
    // Appends without replacing: setting one name twice keeps both entries, in order.
    core_->defaultHeaders.emplace_back(std::move(name), std::move(value));
}

void* WebSession::nativeHandle() const {
    return core_->multi();
}

}  // namespace installer::platform
