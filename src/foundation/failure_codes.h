#pragma once

#include <string>
#include <string_view>

#include "foundation/preflight_error.h"

// The foundation's failure table. First every code the foundation raises, every code more than one
// layer raises and every code some part of the program decides on (retry, the location choice,
// the result controls, the service's own recovery), each named once; a code only one upper layer
// raises is named in that layer's table (download/download_failures.h,
// preflight/preflight_failures.h, install/install_failures.h). Then every failure the foundation
// raises, and the failures several layers raise with the same message. Compared byte for byte.
namespace installer::failure_code {

// Work stopped because the user or the program cancelled it.
inline constexpr std::string_view kCancelled = "cancelled";

// The manifest offers no package for this machine; the next attempt fetches it again.
inline constexpr std::string_view kNoVersion = "no-version";

// Location failures: the user is offered to pick another install or cache place.
inline constexpr std::string_view kPathPrefix = "path-";
inline constexpr std::string_view kPathInaccessible = "path-inaccessible";
inline constexpr std::string_view kPathLink = "path-link";
inline constexpr std::string_view kSpaceUnknown = "space-unknown";
inline constexpr std::string_view kVolumeReadonly = "volume-readonly";
inline constexpr std::string_view kInstalledUnknown = "installed-unknown";
inline constexpr std::string_view kSpaceInsufficient = "space-insufficient";
inline constexpr std::string_view kCacheSpaceInsufficient = "cache-space-insufficient";
inline constexpr std::string_view kCacheUnwritable = "cache-unwritable";
inline constexpr std::string_view kCacheInvalid = "cache-invalid";
inline constexpr std::string_view kDiskWrite = "disk-write";

// Another installer holds the install directory's machine-wide lock.
inline constexpr std::string_view kInstanceLocked = "instance-locked";

// Download and authorization failures the download service retries or answers itself.
inline constexpr std::string_view kDownloadNetwork = "download-network";
inline constexpr std::string_view kDownloadTimeout = "download-timeout";
inline constexpr std::string_view kDownloadHttp = "download-http";
inline constexpr std::string_view kDownloadRange = "download-range";
inline constexpr std::string_view kDownloadIdentity = "download-identity";
inline constexpr std::string_view kDownloadSize = "download-size";
inline constexpr std::string_view kDownloadForbidden = "download-forbidden";
inline constexpr std::string_view kAuthorizeGateway = "authorize-gateway";
inline constexpr std::string_view kAuthorizeLimited = "authorize-limited";

// The pinned package no longer matches the cache: a retry starts over from the feed.
inline constexpr std::string_view kDownloadMissing = "download-missing";
// The downloaded package changed after it was checked: a retry downloads it again.
inline constexpr std::string_view kArtifactChanged = "artifact-changed";

// The product was installed but did not start; the window offers a launch retry.
inline constexpr std::string_view kLaunchFailed = "launch-failed";

// Raised by more than one layer, or by the foundation, and only shown.
inline constexpr std::string_view kPathInvalid = "path-invalid";
inline constexpr std::string_view kPathVolume = "path-volume";
inline constexpr std::string_view kOsTooOld = "os-too-old";
inline constexpr std::string_view kDowngrade = "downgrade";
inline constexpr std::string_view kManifestInvalid = "manifest-invalid";
inline constexpr std::string_view kNetworkUnavailable = "network-unavailable";
inline constexpr std::string_view kNetworkPolicy = "network-policy";
inline constexpr std::string_view kProxyAuth = "proxy-auth";
inline constexpr std::string_view kHashError = "hash-error";
inline constexpr std::string_view kDiskRead = "disk-read";
inline constexpr std::string_view kLockError = "lock-error";
inline constexpr std::string_view kSpaceOverflow = "space-overflow";

}  // namespace installer::failure_code

namespace installer::foundation_failures {

using namespace failure_code;

// Cancellation.
inline PreflightError preflightCancelled() {
    return {kCancelled, "已取消预检。", false};
}
inline PreflightError verificationCancelled() {
    return {kCancelled, "已取消下载校验。", false};
}

// Hashing a cached file.
inline PreflightError hashInitFailed() {
    return {kHashError, "无法初始化 SHA-256。", false};
}
inline PreflightError hashComputeFailed() {
    return {kHashError, "SHA-256 计算失败。", false};
}
inline PreflightError fileOpenFailed() {
    return {kDiskRead, "无法读取下载文件。", true};
}
inline PreflightError fileReadFailed() {
    return {kDiskRead, "读取下载文件失败。", true};
}
inline PreflightError cacheMemberLinked() {
    return {kCacheInvalid, "缓存路径含链接或重解析点。", false};
}
inline PreflightError cacheMemberNotPlainFile() {
    return {kCacheInvalid, "缓存成员不是独立的普通文件。", false};
}

// The install directory's machine-wide lock.
inline PreflightError lockIdentityFailed() {
    return {kLockError, "无法规范化安装目录身份。", false};
}
inline PreflightError lockDigestFailed() {
    return {kLockError, "无法生成实例锁身份。", false};
}
inline PreflightError heldByAnotherInstaller() {
    return {kInstanceLocked, "另一安装器正在操作此安装目录。", true};
}
inline PreflightError heldByAnotherUser() {
    return {kInstanceLocked, "无法取得此目录的全局实例锁，可能已有其他用户的安装器。", true};
}
inline PreflightError lockDirectoryExposed(const std::string& directoryText) {
    return {kInstanceLocked,
            "无法取得此目录的全局实例锁：目录 " + directoryText + " 可被其他用户写入。", true};
}

// Reading a path's attributes while looking for links.
inline PreflightError attributesUnreadable(const std::string& pathText, int windowsError) {
    return {kPathInaccessible,
            "无法读取路径 " + pathText + " 的属性（Windows 错误 " + std::to_string(windowsError) +
                "）。请确认当前账户有读取权限，或更换安装目录或下载缓存位置。",
            true};
}

// Byte counts and the value rules of versions and manifests.
inline PreflightError spaceOverflow() {
    return {kSpaceOverflow, "空间需求合计溢出，拒绝继续。", false};
}
inline PreflightError downgradeRefused() {
    return {kDowngrade, "已安装的版本更新，禁止自动降级。", false};
}
inline PreflightError manifestInvalid(std::string_view reason) {
    std::string message = "版本清单无效：";
    message += reason;
    return {kManifestInvalid, message, false};
}

// Raised alike by the version fetch and the download.
inline PreflightError networkServiceUnavailable() {
    return {kNetworkUnavailable, "系统网络服务不可用。", true};
}
inline PreflightError proxyAuthentication() {
    return {kProxyAuth, "公司代理要求认证，请登录系统代理或联系网络管理员后重试。", true};
}

}  // namespace installer::foundation_failures
