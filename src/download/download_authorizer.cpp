#include "download/download_authorizer.h"

#include <algorithm>
#include <limits>
#include <utility>

#include <nlohmann/json.hpp>

#include "download/authorization_response.h"
#include "foundation/sha256.h"
#include "platform/web_policy.h"
#include "foundation/value_rules.h"

namespace installer {

namespace {

using State = platform::WebRequest::State;

constexpr std::size_t kMaxAnswerBytes = 65536;
constexpr std::string_view kAuthorizationPath = "/installer/v1/download-url";

PreflightError apiInvalid() {
    return {"api-invalid", "下载授权地址无效，须为不带路径的 HTTPS 源地址。", false};
}
PreflightError previewTokenMissing() {
    return {"preview-access", "内测访问凭证缺失，请联系团队获取新的安装器。", false};
}
PreflightError networkServiceUnavailable() {
    return {"network-unavailable", "系统网络服务不可用。", true};
}
PreflightError requestNotCreated() {
    return {"network-unavailable", "无法创建下载授权请求。", true};
}
PreflightError redirectPolicyFailed() {
    return {"network-policy", "无法启用安全的下载授权请求策略。", false};
}
PreflightError acceptPolicyFailed() {
    return {"network-policy", "无法设置下载授权请求的响应类型。", false};
}
PreflightError answerTooLarge() {
    return {"authorize-invalid", "下载授权响应超过 64 KiB。", false};
}
PreflightError timedOut() {
    return {"authorize-network", "申请下载地址超时，请检查网络后重试。", true};
}
PreflightError cancelled() {
    return {"cancelled", "已取消申请下载地址。", false};
}

bool isPrerelease(const std::string& version) {
    return version.find('-') != std::string::npos;
}

bool isPreviewToken(const std::string& token) {
    return token.size() == 64 && std::ranges::all_of(token, [](char c) {
               return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
           });
}

}  // namespace

DownloadAuthorizer::DownloadAuthorizer(std::string apiBase, bool testEntry, std::int32_t timeoutMs,
                                       std::string previewToken)
    : apiBase_(std::move(apiBase)),
      testEntry_(testEntry),
      timeoutMs_(timeoutMs),
      previewToken_(std::move(previewToken)),
      timeoutTimer_(this) {
    Bind(platform::EVT_WEB_REQUEST_STATE, &DownloadAuthorizer::onRequestState, this);
    Bind(platform::EVT_WEB_REQUEST_DATA, &DownloadAuthorizer::onRequestData, this);
    Bind(wxEVT_TIMER, &DownloadAuthorizer::onTimeout, this, timeoutTimer_.GetId());
}

DownloadAuthorizer::~DownloadAuthorizer() {
    timeoutTimer_.Stop();
    pendingFailure_.reset();
}

std::optional<std::string> DownloadAuthorizer::requestUrl(const std::string& apiBase,
                                                          bool testEntry) {
    // An origin: scheme "://" authority, then nothing or a single "/"; no query, no fragment.
    const auto schemeEnd = apiBase.find("://");
    if (schemeEnd == std::string::npos || apiBase.find_first_of("?#") != std::string::npos) {
        return std::nullopt;
    }
    const auto pathStart = apiBase.find('/', schemeEnd + 3);
    if (pathStart != std::string::npos && pathStart != apiBase.size() - 1) {
        return std::nullopt;
    }
    std::string url = apiBase.substr(0, pathStart) + std::string(kAuthorizationPath);
    try {
        checkUrl(url, testEntry);
    } catch (const PreflightError&) {
        return std::nullopt;
    }
    return url;
}

void DownloadAuthorizer::authorize(const PreflightResult& result, const ManifestFile& file) {
    const std::optional<std::string> url = requestUrl(apiBase_, testEntry_);
    if (!url) {
        throw apiInvalid();
    }
    const bool prerelease = isPrerelease(result.version);
    if (prerelease && !isPreviewToken(previewToken_)) {
        throw previewTokenMissing();
    }
    if (!session_.isOpened()) {
        throw networkServiceUnavailable();
    }
    // nlohmann::json keeps object members sorted by name; dump() writes them compactly.
    const nlohmann::json body = {{"arch", result.package.arch},
                                 {"manifest_sha256", sha256Hex(result.manifest_text)},
                                 {"name", file.name},
                                 {"platform", result.package.platform},
                                 {"version", result.version}};
    platform::WebRequest request = session_.createRequest(this, *url, ++requestId_);
    if (!request.isOk()) {
        throw requestNotCreated();
    }
    request.setMethod("POST");
    request.setData(body.dump(), "application/json");
    request.setStorage(platform::WebRequest::Storage::None);
    request.setHeader("Accept", "application/json");
    if (prerelease) {
        request.setHeader("X-KS-Preview-Token", previewToken_);
    }
    request_ = request;
    manifestUrl_ = file.url;
    body_.clear();
    pendingFailure_.reset();
    busy_ = true;
    timeoutTimer_.StartOnce(std::clamp(timeoutMs_, 1, std::numeric_limits<std::int32_t>::max()));
    request_.start();
}

void DownloadAuthorizer::cancel() {
    abortRequest(cancelled());
}

void DownloadAuthorizer::abortRequest(PreflightError reason) {
    if (busy_ && !pendingFailure_) {
        pendingFailure_ = std::move(reason);
        request_.cancel();
    }
}

void DownloadAuthorizer::onTimeout(wxTimerEvent&) {
    abortRequest(timedOut());
}

void DownloadAuthorizer::onRequestData(platform::WebRequestEvent& event) {
    if (!(event.request() == request_) || !busy_ || pendingFailure_) {
        return;
    }
    const std::string& chunk = event.data();
    if (chunk.size() > kMaxAnswerBytes - body_.size()) {
        abortRequest(answerTooLarge());
        return;
    }
    body_ += chunk;
}

void DownloadAuthorizer::onRequestState(platform::WebRequestEvent& event) {
    if (!(event.request() == request_)) {
        return;  // a notification of an earlier request
    }
    const State state = event.state();
    if (state == State::Active) {
        // Delivered inside start(), before anything is sent.
        if (!platform::refuseRedirects(event.request())) {
            abortRequest(redirectPolicyFailed());
        } else if (!platform::removeStackAcceptHeader(event.request())) {
            abortRequest(acceptPolicyFailed());
        }
        return;
    }
    if (state == State::Idle || !busy_) {
        return;
    }
    busy_ = false;
    timeoutTimer_.Stop();

    AuthorizeOutcome outcome;
    if (pendingFailure_) {
        outcome.error = std::move(pendingFailure_);
        pendingFailure_.reset();
    } else {
        const platform::WebResponse& response = event.response();
        AuthorizationResponse answer{state == State::Completed, response.status(),
                                     response.header("Retry-After"), std::move(body_)};
        outcome =
            judgeAuthorizationResponse(answer, manifestUrl_, std::chrono::steady_clock::now());
    }
    body_.clear();
    if (onOutcome) {
        onOutcome(outcome);
    }
}

}  // namespace installer
