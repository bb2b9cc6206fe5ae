#include "preflight/preflight_service.h"

#include <algorithm>
#include <limits>

#include <wx/string.h>

#include "platform/web_policy.h"
#include "preflight/failure_snapshot.h"
#include "preflight/release_manifest.h"
#include "preflight/value_rules.h"
#include "ui/status_model.h"
#include "ui/status_snapshot.h"

namespace installer {

namespace {

using State = platform::WebRequest::State;

PreflightError feedUnconfigured() {
    return {"feed-unconfigured", "正式版本地址尚未配置，请使用本地测试入口。", false};
}
PreflightError networkServiceUnavailable() {
    return {"network-unavailable", "系统网络服务不可用。", true};
}
PreflightError requestNotCreated() {
    return {"network-unavailable", "无法创建版本请求。", true};
}
PreflightError redirectPolicyFailed() {
    return {"network-policy", "无法启用安全的版本请求策略。", false};
}
PreflightError manifestTooLarge() {
    return {"manifest-invalid", "版本清单超过 1 MiB。", false};
}
PreflightError fetchTimedOut() {
    return {"network-timeout", "获取版本超时，请检查网络后重试。", true};
}
PreflightError fetchCancelled() {
    return {"cancelled", "已取消获取版本。", false};
}
PreflightError proxyAuthentication() {
    return {"proxy-auth", "公司代理要求认证，请登录系统代理或联系网络管理员后重试。", true};
}
PreflightError feedAuthentication() {
    return {"network-auth", "版本地址要求认证；仅支持公开读取的清单。", true};
}
PreflightError noVersion() {
    return {"no-version", "当前没有可安装的发布版本。", true};
}
PreflightError feedRedirected() {
    return {"manifest-redirect", "版本地址发生重定向，拒绝使用。", false};
}
PreflightError fetchFailed() {
    return {"network-error", "获取版本失败，请检查网络后重试。", true};
}

}  // namespace

PreflightService::PreflightService(StatusModel* statusModel, PreflightConfig config)
    : statusModel_(statusModel), config_(std::move(config)), timeoutTimer_(this) {
    Bind(platform::EVT_WEB_REQUEST_STATE, &PreflightService::onRequestState, this);
    Bind(platform::EVT_WEB_REQUEST_DATA, &PreflightService::onRequestData, this);
    Bind(wxEVT_TIMER, &PreflightService::onTimeout, this, timeoutTimer_.GetId());
}

PreflightService::~PreflightService() {
    cancelRequested_.exchange(true);
    if (worker_.joinable()) {
        worker_.join();
    }
    timeoutTimer_.Stop();
    lock_.reset();
}

void PreflightService::fetchManifest() {
    if (requestActive_ || workerRunning() || manifest_) {
        return;
    }
    fetchFinished_ = false;
    fetchFailure_.reset();
    pendingFailure_.reset();
    body_.clear();
    try {
        checkOsBaseline(config_.platform);
        if (config_.feed_url.empty()) {
            throw feedUnconfigured();
        }
        checkUrl(config_.feed_url, config_.test_entry);
        if (!session_.isOpened()) {
            throw networkServiceUnavailable();
        }
        request_ = session_.createRequest(this, config_.feed_url, ++requestId_);
        if (!request_.isOk()) {
            throw requestNotCreated();
        }
    } catch (const PreflightError& error) {
        fetchFinished_ = true;
        fetchFailure_ = error;
        if (preflightRequested_) {
            reportFailure(error);
        }
        return;
    }
    request_.setStorage(platform::WebRequest::Storage::None);
    request_.setHeader("Accept", "application/json");
    request_.setHeader("Cache-Control", "no-cache, no-store");
    request_.setHeader("Pragma", "no-cache");
    requestActive_ = true;
    timeoutTimer_.StartOnce(static_cast<int>(
        std::min<std::uint32_t>(config_.fetch_timeout_ms, std::numeric_limits<int>::max())));
    request_.start();
}

void PreflightService::startPreflight(const std::wstring& location) {
    if (workerRunning() || (lock_ && lock_->isHeld())) {
        return;
    }
    preflightRequested_ = true;
    cancelRequested_.store(false);
    installLocation_ = wxString(location).ToStdString(wxConvUTF8);
    StatusSnapshot fetching;
    fetching.phase = InstallPhase::Fetching;
    statusModel_->publish(fetching);
    if (manifest_) {
        run();
    } else if (!requestActive_) {
        if (fetchFinished_ && fetchFailure_) {
            reportFailure(*fetchFailure_);
        } else {
            fetchManifest();
        }
    }
}

void PreflightService::cancel() {
    cancelRequested_.exchange(true);
    if (requestActive_) {
        if (!pendingFailure_) {
            pendingFailure_ = fetchCancelled();
        }
        request_.cancel();
        return;
    }
    if (workerRunning()) {
        return;  // the worker stops at its next check; its completion publishes Cancelled
    }
    publishCancelled();
    if (onStopped) {
        onStopped();
    }
}

void PreflightService::abortRequest(PreflightError reason) {
    if (requestActive_ && !pendingFailure_) {
        pendingFailure_ = std::move(reason);
        request_.cancel();
    }
}

void PreflightService::onRequestData(platform::WebRequestEvent& event) {
    if (!(event.request() == request_) || !requestActive_ || pendingFailure_) {
        return;
    }
    const std::string& chunk = event.data();
    if (chunk.size() > kMaxManifestBytes - body_.size()) {
        abortRequest(manifestTooLarge());
        return;
    }
    body_ += chunk;
}

void PreflightService::onTimeout(wxTimerEvent&) {
    // Bounds the whole request, connection and body together: progress does not extend it.
    abortRequest(fetchTimedOut());
}

void PreflightService::onRequestState(platform::WebRequestEvent& event) {
    if (!(event.request() == request_)) {
        return;  // a notification of an earlier request
    }
    const State state = event.state();
    if (state == State::Active) {
        // Delivered inside start(), before anything is sent.
        if (!platform::refuseRedirects(event.request())) {
            abortRequest(redirectPolicyFailed());
        }
        return;
    }
    if (state == State::Idle || !requestActive_) {
        return;
    }
    requestActive_ = false;
    fetchFinished_ = true;
    timeoutTimer_.Stop();

    if (cancelRequested_.load()) {
        publishCancelled();
    } else {
        std::optional<PreflightError> failure = pendingFailure_;
        if (!failure) {
            failure = judgeResponse(state, event.response());
        }
        if (!failure) {
            try {
                acceptManifest(event.response());
            } catch (const PreflightError& error) {
                failure = error;
            }
        }
        if (failure) {
            fetchFailure_ = failure;
            if (preflightRequested_) {
                reportFailure(*failure);
            }
        }
    }
    if (!requestActive_ && !workerRunning() && onStopped) {
        onStopped();
    }
}

std::optional<PreflightError> PreflightService::judgeResponse(
    State state, const platform::WebResponse& response) {
    const int status = response.status();
    if (status == 407) {
        return proxyAuthentication();
    }
    if (state == State::Unauthorized) {
        return feedAuthentication();
    }
    if (status == 204 || status == 404) {
        return noVersion();
    }
    if (status >= 300 && status <= 399) {
        return feedRedirected();
    }
    if (status == 401) {
        return feedAuthentication();
    }
    if (state == State::Completed && status == 200) {
        return std::nullopt;
    }
    return fetchFailed();
}

void PreflightService::acceptManifest(const platform::WebResponse& response) {
    checkUrl(response.url(), config_.test_entry);
    ReleaseManifest manifest = parseManifest(body_, config_.test_entry, config_.product_id);
    if (!config_.channel.empty()) {
        checkChannel(manifest.version, config_.channel);
    }
    manifest_ = std::move(manifest);
    manifestText_ = body_;
    if (preflightRequested_) {
        run();
    }
}

void PreflightService::reportFailure(const PreflightError& error) {
    lock_.reset();
    statusModel_->publish(failureSnapshot(error));
}

void PreflightService::publishCancelled() {
    lock_.reset();
    StatusSnapshot cancelled;
    cancelled.phase = InstallPhase::Cancelled;
    cancelled.progress = -1.0;
    statusModel_->publish(cancelled);
}

void PreflightService::run() {
    // The preflight run (package pin, path rules, directory lock, worker) is not wired into this
    // service yet. Until it is, a requested run ends in a reported failure rather than leaving
    // the window on Preparing forever.
    StatusSnapshot preparing;
    preparing.phase = InstallPhase::Preparing;
    statusModel_->publish(preparing);
    reportFailure({"preflight-error", "读取预检信息失败。", false});
}

}  // namespace installer
