/*
 * Builds the download layer's errors as plain values of code, message and retry flag. Nothing here
 * throws: a caller throws the value, as authorize() does, or stores it in an outcome to be
 * reported later. Several functions share one code and differ only in text or flag, so a code
 * alone does not tell which failure occurred or whether it may be retried. Codes used but not
 * declared here, such as kDiskWrite, are shared with other layers.
 */
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "foundation/failure_codes.h"
#include "foundation/preflight_error.h"

// The download layer's failure table: the codes only it raises, then every failure it raises
// with its message and retry flag. Failures it shares with other layers are in
// foundation/failure_codes.h (foundation_failures).
namespace installer::download_failures {

using namespace failure_code;

// Views of string literals, which live as long as the program, so an error may refer to them
// without owning the text.
inline constexpr std::string_view kApiInvalid = "api-invalid";
inline constexpr std::string_view kApiUnconfigured = "api-unconfigured";
inline constexpr std::string_view kPreviewAccess = "preview-access";
inline constexpr std::string_view kAuthorizeInvalid = "authorize-invalid";
inline constexpr std::string_view kAuthorizeNetwork = "authorize-network";
inline constexpr std::string_view kAuthorizeClosed = "authorize-closed";
inline constexpr std::string_view kAuthorizeHttp = "authorize-http";
inline constexpr std::string_view kDownloadRedirect = "download-redirect";
inline constexpr std::string_view kDownloadEncoding = "download-encoding";
inline constexpr std::string_view kDownloadAuth = "download-auth";
inline constexpr std::string_view kDownloadLimited = "download-limited";
inline constexpr std::string_view kDownloadHash = "download-hash";

// Asking the authorization service for a signed download address.
inline PreflightError apiInvalid() {
    return {kApiInvalid, "下载授权地址无效，须为不带路径的 HTTPS 源地址。", false};
}
// Not retryable: the authorizer gets its token once, at construction, so a repeated request would
// fail the same way.
inline PreflightError previewTokenMissing() {
    return {kPreviewAccess, "内测访问凭证缺失，请联系团队获取新的安装器。", false};
}
inline PreflightError authorizationRequestNotCreated() {
    return {kNetworkUnavailable, "无法创建下载授权请求。", true};
}
// Returned from the request's activation hook, so it ends the exchange before an answer is judged.
inline PreflightError authorizationRedirectPolicyFailed() {
    return {kNetworkPolicy, "无法启用安全的下载授权请求策略。", false};
}
inline PreflightError acceptPolicyFailed() {
    return {kNetworkPolicy, "无法设置下载授权请求的响应类型。", false};
}
// The text states the limit that kMaxAnswerBytes sets in the authorizer (65536 bytes are 64 KiB),
// so the two must change together.
inline PreflightError answerTooLarge() {
    return {kAuthorizeInvalid, "下载授权响应超过 64 KiB。", false};
}
// Has the same code as authorizationConnectionFailed(); only the text separates a timeout from a
// failed connection.
inline PreflightError authorizationTimedOut() {
    return {kAuthorizeNetwork, "申请下载地址超时，请检查网络后重试。", true};
}
inline PreflightError authorizationCancelled() {
    return {kCancelled, "已取消申请下载地址。", false};
}
// An authorization that ended with neither an address nor a failure of its own.
inline PreflightError authorizationWithoutAnswer() {
    // The message is empty, so only the code and the retry flag tell the receiver anything.
    return {kAuthorizeNetwork, "", true};
}

// The authorization service's answer.
inline PreflightError authorizationConnectionFailed() {
    return {kAuthorizeNetwork, "无法连接下载授权服务，请检查网络。", true};
}
// This and the next three failures share one code and are final: the service did answer, but the
// answer cannot be used.
inline PreflightError answerNotJson() {
    return {kAuthorizeInvalid, "下载授权响应不是有效 JSON。", false};
}
inline PreflightError answerMissingData() {
    return {kAuthorizeInvalid, "下载授权响应缺少 data。", false};
}
inline PreflightError answerContractBroken() {
    return {kAuthorizeInvalid, "下载授权响应字段不符合合同。", false};
}
inline PreflightError answerUrlNotBound() {
    return {kAuthorizeInvalid, "下载授权地址与版本清单不一致，已拒绝。", false};
}
// HTTP 429; `retryAfterSeconds` is negative when the answer named no usable wait.
inline PreflightError authorizationLimited(int retryAfterSeconds) {
    // Zero counts as a usable wait: 30 gives "约 30 秒后", 0 gives "约 0 秒后", and -1 gives the text
    // without a number.
    return {kAuthorizeLimited,
            retryAfterSeconds >= 0
                ? "下载请求过多，请约 " + std::to_string(retryAfterSeconds) + " 秒后重试。"
                : std::string("下载请求过多，请稍后重试。"),
            true};
}
// Retryable, unlike authorizationHttp(), which also puts the status in its text; the caller's
// choice between them therefore decides whether a retry is offered.
inline PreflightError authorizationGateway(int status) {
    return {kAuthorizeGateway,
            "下载授权服务暂时未响应（HTTP " + std::to_string(status) + "），可稍后重试。", true};
}
inline PreflightError authorizationClosed() {
    return {kAuthorizeClosed, "下载服务暂不可用，请稍后重试。", true};
}
// Shares its code with previewTokenMissing(), but here a token was sent and the service turned it
// down.
inline PreflightError previewAccessRevoked() {
    return {kPreviewAccess, "内测访问凭证无效或已撤销，请联系团队获取新的安装器。", false};
}
inline PreflightError authorizationHttp(int status) {
    return {kAuthorizeHttp, "申请下载地址失败（HTTP " + std::to_string(status) + "）。", false};
}

// The download service's own work.
inline PreflightError cacheSetupFailed() {
    // Retryable, although cacheRootShared() uses the same code with the flag off; read the flag,
    // not the code.
    return {kCacheInvalid, "无法准备下载缓存。", true};
}
inline PreflightError cacheWorkFailed() {
    return {kDiskWrite, "读取或保存下载缓存失败。", true};
}
// Not retryable, since the address is fixed when the configuration is built at start-up.
inline PreflightError apiUnconfigured() {
    return {kApiUnconfigured, "正式下载授权地址尚未配置，请使用本地测试入口。", false};
}
inline PreflightError downloadRequestNotCreated() {
    return {kNetworkUnavailable, "无法创建下载请求。", true};
}
inline PreflightError connectionSetupFailed() {
    return {kNetworkUnavailable, "无法初始化下载连接。", true};
}
inline PreflightError downloadRedirectPolicyFailed() {
    return {kNetworkPolicy, "无法启用安全下载策略。", false};
}
inline PreflightError cacheWriteFailed() {
    return {kDiskWrite, "写入下载缓存失败。", true};
}
inline PreflightError noResponse() {
    return {kDownloadNetwork, "无法连接下载服务器，请检查网络。", true};
}
inline PreflightError connectionBroken() {
    return {kDownloadNetwork, "下载连接已中断，请检查网络。", true};
}
// The text tells the user that the partial download is being kept, so it fits only where the
// partial is not discarded.
inline PreflightError endedEarly() {
    return {kDownloadNetwork, "下载连接提前结束，正在保留断点。", true};
}
inline PreflightError saveFailed() {
    return {kDiskWrite, "保存下载文件失败。", true};
}
inline PreflightError stalled() {
    return {kDownloadTimeout, "下载连接超时，请检查网络。", true};
}
inline PreflightError discardFailed() {
    return {kDiskWrite, "无法清理无效下载断点。", true};
}

// The download response's status and headers.
inline PreflightError redirected() {
    // Same code as redirectStatus(), with a text about a changed address instead of a redirect
    // answer.
    return {kDownloadRedirect, "下载地址发生变化，已拒绝。", false};
}
inline PreflightError encodedContent() {
    return {kDownloadEncoding, "下载响应使用了不允许的内容编码。", false};
}
inline PreflightError rangeInFullResponse() {
    return {kDownloadRange, "完整响应包含意外的范围。", true};
}
inline PreflightError fullSizeMismatch() {
    return {kDownloadSize, "服务器文件大小与版本清单不一致。", true};
}
// The range failures share one code and are retryable; their texts tell apart a wrong start, a
// wrong end or total, and an unusable header.
inline PreflightError rangeStartMismatch() {
    return {kDownloadRange, "服务器返回的断点起始位置不匹配。", true};
}
inline PreflightError rangeEndMismatch() {
    return {kDownloadRange, "服务器返回的断点结束位置或总大小不匹配。", true};
}
inline PreflightError invalidRangeOrLength() {
    return {kDownloadRange, "服务器返回了无效的范围或长度。", true};
}
inline PreflightError identityChanged() {
    return {kDownloadIdentity, "服务器文件身份已变化，需重新下载。", true};
}
inline PreflightError resumeRefused() {
    return {kDownloadRange, "服务器拒绝了旧断点，需重新下载。", true};
}
inline PreflightError redirectStatus() {
    return {kDownloadRedirect, "下载地址发生重定向，已拒绝。", false};
}
// Retryable because the text sends the user to the retry button to refresh the version, which may
// then name a file that exists.
inline PreflightError artifactMissing() {
    return {kDownloadMissing,
            "发布服务器缺少此版本的安装文件。请点击重试刷新版本，仍缺失时请联系技术支持。", true};
}
inline PreflightError authenticationRequired() {
    return {kDownloadAuth, "下载地址要求认证；仅支持公开读取的安装包。", false};
}
// Not retryable: the text asks for a new run of the installer, not another try with the same
// address.
inline PreflightError forbidden() {
    return {kDownloadForbidden, "下载地址已失效或被拒绝，请重新运行安装器。", false};
}
inline PreflightError serviceBusy() {
    return {kDownloadLimited, "下载服务当前繁忙，请稍后重试。", true};
}
// The flag depends on the status: 408, 429 and 503 may be retried, 404 may not. The status is left
// out of the text, so all of them read the same to the user.
inline PreflightError httpFailure(std::int32_t status) {
    const bool retryable = status == 408 || status == 429 || status >= 500;
    return {kDownloadHttp, "下载安装包失败，请检查网络后重试。", retryable};
}

// The download cache.
inline PreflightError partialOpenFailed() {
    return {kDiskWrite, "无法打开下载缓存，请检查磁盘空间和权限。", true};
}
// Raised for data past the declared size; sizeMismatch() has the same code but a text that covers
// a difference either way.
inline PreflightError writeBeyondSize() {
    return {kDownloadSize, "下载文件超过清单声明的大小。", true};
}
inline PreflightError writeFailed() {
    return {kDiskWrite, "写入下载文件失败，请检查磁盘空间和权限。", true};
}
// Kept apart from writeFailed() because buffered data can still fail to reach the disk when the
// file is closed.
inline PreflightError closeFailed() {
    return {kDiskWrite, "保存下载文件失败，请检查磁盘空间和权限。", true};
}
inline PreflightError recordSaveFailed() {
    return {kDiskWrite, "无法保存下载缓存记录，请检查磁盘空间和权限。", true};
}
inline PreflightError digestMismatch() {
    return {kDownloadHash, "下载文件 SHA-256 校验失败，请重试。", true};
}
inline PreflightError sizeMismatch() {
    return {kDownloadSize, "下载文件大小不匹配。", true};
}
inline PreflightError cacheUnwritable() {
    return {kCacheUnwritable, "下载缓存目录不可写。", false};
}
// The cache root, or `exposedParentText`, a directory above it, may be written by other users.
inline PreflightError cacheRootShared(const std::string& rootText,
                                      const std::optional<std::string>& exposedParentText) {
    // With root "D:/a/c" and parent "D:/a" the text names both, the parent as the exposed
    // directory; without a parent it names the root alone. Both forms take the same ending below.
    const std::string where = exposedParentText
                                  ? "下载缓存目录 " + rootText + " 所在的目录 " + *exposedParentText
                                  : "下载缓存目录 " + rootText;
    return {kCacheInvalid, where + " 可被其他用户写入。请点击重试，选择“更换下载缓存目录”。",
            false};
}

}  // namespace installer::download_failures
