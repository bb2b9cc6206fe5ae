#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "download/download_grant.h"
#include "foundation/bounded_request.h"
#include "foundation/preflight_error.h"
#include "foundation/preflight_records.h"

namespace installer {

// Asks the download-authorization API for a short-lived signed URL of one package file.
//
// authorize() POSTs to apiBase + "/installer/v1/download-url" the compact JSON object
// {"arch","manifest_sha256","name","platform","version"} (keys sorted, manifest_sha256 the
// SHA-256 of the manifest text exactly as fetched) with "Accept: application/json" and, for a
// prerelease version only, "X-KS-Preview-Token"; never follows a redirect, keeps at most 64 KiB
// of answer, bounds the whole exchange by timeoutMs. The answer is judged by
// judgeAuthorizationResponse (authorization_response.h) and reported once per request through
// onOutcome, on the GUI thread and never from inside authorize().
//
// Failures that end a request before its answer is judged (the first one wins over later ones
// and over the answer): "network-policy" "无法启用安全的下载授权请求策略。" /
// "无法设置下载授权请求的响应类型。", "authorize-invalid" "下载授权响应超过 64 KiB。",
// "authorize-network" "申请下载地址超时，请检查网络后重试。", "cancelled" "已取消申请下载地址。".
//
// Every operation, notification and callback runs on the GUI thread; nothing blocks.
class DownloadAuthorizer {
  public:
    // Set by the download service; called once per finished request.
    std::function<void(const AuthorizeOutcome&)> onOutcome;

    // `apiBase`: the API origin; `testEntry`: the URL rules' test mode (http on 127.0.0.1 only);
    // `timeoutMs`: the whole-request bound; `previewToken`: sent with prerelease versions.
    DownloadAuthorizer(std::string apiBase, bool testEntry, std::int32_t timeoutMs,
                       std::string previewToken);
    // A request in flight ends without any outcome.
    ~DownloadAuthorizer() = default;
    DownloadAuthorizer(const DownloadAuthorizer&) = delete;
    DownloadAuthorizer& operator=(const DownloadAuthorizer&) = delete;

    // Starts the authorization of `file` of the pinned `result`. Only while busy() is false.
    // Raises synchronously, without starting anything:
    //   "api-invalid" "下载授权地址无效，须为不带路径的 HTTPS 源地址。" (apiBase has a path other
    //     than "/", a query or a fragment, or the request URL fails the URL rules),
    //   "preview-access" "内测访问凭证缺失，请联系团队获取新的安装器。" (a prerelease version
    //     without a 64-character lower-case hexadecimal token),
    //   "network-unavailable" "系统网络服务不可用。" / "无法创建下载授权请求。" (retryable),
    //   and "hash-error" from the manifest digest.
    void authorize(const PreflightResult& result, const ManifestFile& file);
    // Ends the request in flight with "cancelled" unless a failure is already pending.
    void cancel();
    bool busy() const { return request_.active(); }

    // The request URL for `apiBase`, or nothing when the base is unusable.
    static std::optional<std::string> requestUrl(const std::string& apiBase, bool testEntry);

  private:
    void onEnded(BoundedRequest::Ending ending);

    std::string apiBase_;
    bool testEntry_;
    std::int32_t timeoutMs_;
    std::string previewToken_;
    std::string manifestUrl_;
    BoundedRequest request_;
};

}  // namespace installer
