/*
 * Builds the preflight layer's failures as plain values of code, user message and retry flag. The
 * functions neither throw nor publish: a caller raises the value, returns it or hands it on, and
 * PreflightService publishes it as a status. Several failures share a code and differ in their
 * message, and the service decides by the code, so changing a code can change what a retry does
 * while changing a message does not.
 */
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "foundation/byte_counts.h"
#include "foundation/failure_codes.h"
#include "foundation/package_names.h"
#include "foundation/preflight_error.h"

// The preflight layer's failure table: the codes only it raises, then every failure it raises
// with its message and retry flag. Failures it shares with other layers are in
// foundation/failure_codes.h (foundation_failures) and download/download_failures.h.
namespace installer::preflight_failures {

using namespace failure_code;

inline constexpr std::string_view kPreflightError = "preflight-error";
inline constexpr std::string_view kFeedUnconfigured = "feed-unconfigured";
inline constexpr std::string_view kNetworkTimeout = "network-timeout";
inline constexpr std::string_view kNetworkAuth = "network-auth";
inline constexpr std::string_view kNetworkError = "network-error";
inline constexpr std::string_view kManifestRedirect = "manifest-redirect";
inline constexpr std::string_view kReleaseChannel = "release-channel";
inline constexpr std::string_view kInstallerTooOld = "installer-too-old";
inline constexpr std::string_view kPlatformUnsupported = "platform-unsupported";
inline constexpr std::string_view kTempUnavailable = "temp-unavailable";
inline constexpr std::string_view kTempSpaceInsufficient = "temp-space-insufficient";

// The preflight service.
inline PreflightError lockTargetInaccessible() {
    // PreflightService::run reports this when a file system error stops it from forming or locking
    // the install path, before the worker starts.
    return {kPathInaccessible, "无法取得安装目标身份。", false};
}
// The catch-all: the worker reports it for whatever is no PreflightError, and run() for other
// standard exceptions, such as a thread that could not be started.
inline PreflightError unexpectedFailure() {
    return {kPreflightError, "读取预检信息失败。", false};
}

// Fetching the release manifest.
inline PreflightError feedUnconfigured() {
    return {kFeedUnconfigured, "正式版本地址尚未配置，请使用本地测试入口。", false};
}
inline PreflightError manifestRequestNotCreated() {
    return {kNetworkUnavailable, "无法创建版本请求。", true};
}
inline PreflightError manifestRedirectPolicyFailed() {
    return {kNetworkPolicy, "无法启用安全的版本请求策略。", false};
}
// Handed to the bounded request at construction. The text spells out 1 MiB, so it must change
// together with kMaxManifestBytes.
inline PreflightError manifestTooLarge() {
    return {kManifestInvalid, "版本清单超过 1 MiB。", false};
}
inline PreflightError fetchTimedOut() {
    return {kNetworkTimeout, "获取版本超时，请检查网络后重试。", true};
}
// PreflightService tests its cancel flag first, so a cancel made through the service shows the
// Cancelled phase and not this failure.
inline PreflightError fetchCancelled() {
    return {kCancelled, "已取消获取版本。", false};
}
// Covers a 401 and the Unauthorized state, but not a proxy's 407.
inline PreflightError feedAuthentication() {
    return {kNetworkAuth, "版本地址要求认证；仅支持公开读取的清单。", true};
}
// Stands for status 204 and 404. No manifest is stored in that case, so fetchManifest can go out
// again.
inline PreflightError noPublishedVersion() {
    return {kNoVersion, "当前没有可安装的发布版本。", true};
}
// Given for status 300 to 399: redirects are refused, so such a response is an end and not a hop.
inline PreflightError feedRedirected() {
    return {kManifestRedirect, "版本地址发生重定向，拒绝使用。", false};
}
// What remains after the other status rules, such as a 500 or a 200 whose transfer did not
// complete.
inline PreflightError fetchFailed() {
    return {kNetworkError, "获取版本失败，请检查网络后重试。", true};
}

// Choosing the package of the release manifest for this machine.
inline PreflightError systemTooOldForProduct(const std::string& osVersion,
                                             const std::string& requirement) {
    // The requirement here is the product's; systemTooOldForPackage names that of a single package
    // under the same code.
    return {kOsTooOld,
            "当前系统版本 " + osVersion + "，Vantrell企业版至少需要 " + requirement +
                "。请先更新系统。",
            false};
}
inline PreflightError systemTooOldForPackage(const std::string& osVersion,
                                             const std::string& requirement) {
    return {kOsTooOld,
            "当前系统版本 " + osVersion + "，此安装包至少需要 " + requirement + "。请先更新系统。",
            false};
}
inline PreflightError releaseChannelMismatch() {
    return {kReleaseChannel, "版本清单与安装器发布渠道不一致，请下载对应渠道的安装器。", false};
}
inline PreflightError installerTooOld(std::string_view installerVersion, std::string_view minimum) {
    std::string message = "当前小安装器 ";
    message += installerVersion;
    message += "，此版本至少需要 ";
    message += minimum;
    message += "。请从 ";
    message += kPublicDownloadPage;
    message += " 获取新版小安装器。";
    return {kInstallerTooOld, message, false};
}
// Shares its code with noPublishedVersion. PreflightService::run drops the stored manifest on this
// code, so the next attempt fetches a new one.
inline PreflightError noVersionForPlatform() {
    return {kNoVersion, "当前没有适用于此平台和架构的版本。", true};
}

// The host platform.
inline PreflightError versionUnreadable() {
    return {kPlatformUnsupported, "无法读取 Windows 版本。", false};
}
inline PreflightError architectureUnsupported() {
    return {kPlatformUnsupported,
            "当前系统架构不受支持。请选择运行 64 位 Windows 的 Intel 或 AMD 电脑。", false};
}

// The install location's rules.
inline PreflightError invalidLocation() {
    // The path-invalid failures from here on share one code, so the message alone tells the user
    // which rule was broken.
    return {kPathInvalid, "请输入有效的绝对安装目录。", false};
}
inline PreflightError unsupportedPlatform() {
    return {kPlatformUnsupported, "不支持的系统平台。", false};
}
inline PreflightError notALocalAbsoluteDirectory() {
    return {kPathInvalid, "请选择本地磁盘上的绝对目录，不能使用盘符根目录、UNC 或设备路径。",
            false};
}
inline PreflightError forbiddenCharacter() {
    return {kPathInvalid, "安装目录含 Windows 不允许的字符。", false};
}
inline PreflightError invalidOrReservedName() {
    return {kPathInvalid, "安装目录含无效或保留名称。", false};
}
inline PreflightError driveRoot() {
    return {kPathInvalid, "不能安装到盘符根目录。", false};
}
inline PreflightError fileSystemRoot() {
    return {kPathInvalid, "请选择绝对目录，不能安装到文件系统根目录。", false};
}
inline PreflightError dotSegment() {
    return {kPathInvalid, "安装目录不能包含 . 或 .. 路径段。", false};
}
inline PreflightError existingComponentNotDirectory() {
    return {kPathInvalid, "路径中的已有组件不是目录。", false};
}
inline PreflightError volumeNotFound() {
    return {kPathInvalid, "找不到目标卷。", false};
}
// The directory is named because it may lie above the chosen one, where the user would not look
// for the cause.
inline PreflightError changeableByOthers(const std::string& directory) {
    return {kPathLink, "安装目录不能经过其他用户可更改的目录：" + directory + "。", false};
}

// Resolving the install directory and the download cache.
inline PreflightError installDirectoryBehindLink() {
    return {kPathLink, "安装目录不能经过符号链接或重解析点。", false};
}
inline PreflightError cacheRootNotAbsolute() {
    return {kCacheInvalid, "缓存目录必须是绝对路径。", false};
}
inline PreflightError cacheRootThroughLink(const std::string& rootText) {
    return {kCacheInvalid,
            "下载缓存目录 " + rootText +
                " 经过符号链接或目录联接。请点击重试，选择“更换下载缓存目录”。",
            false};
}
// Meant in both directions: the cache inside the product directory, or the product directory
// inside the cache.
inline PreflightError cacheNested() {
    return {kCacheInvalid, "缓存与产品目录不能互相嵌套。", false};
}
inline PreflightError cacheStoreIsLink() {
    return {kCacheInvalid, "下载缓存目录不能是链接或重解析点。", false};
}
inline PreflightError fileInformationUnreadable() {
    return {kPathInaccessible, "无法读取安装目录或缓存的空间、权限和文件信息。", false};
}

// Inspecting what the install directory and the cache already hold.
inline PreflightError journalNotAFile() {
    return {kInstalledUnknown, "恢复记录无效。", false};
}
inline PreflightError journalUnusable() {
    return {kInstalledUnknown, "恢复记录无效，请保留现场。", false};
}
// On Windows, PreflightService::retry may answer this code with a suggested folder before it
// returns to the location page.
inline PreflightError recordMissing() {
    return {kInstalledUnknown, "安装目录已有内容，但缺少有效的产品安装记录。请选择空目录。", false};
}
inline PreflightError recordRefused() {
    return {kInstalledUnknown, "已有产品安装记录无效，拒绝覆盖。", false};
}
inline PreflightError recordOrOwnedFilesInvalid() {
    return {kInstalledUnknown, "已有产品安装记录或拥有文件无效，拒绝覆盖。", false};
}
inline PreflightError linkInTree() {
    return {kCacheInvalid, "缓存包含链接或重解析点。", false};
}
inline PreflightError specialFileInTree() {
    return {kCacheInvalid, "缓存包含特殊文件。", false};
}

// The volumes and their free space.
inline PreflightError spaceUnknown() {
    return {kSpaceUnknown, "无法读取磁盘空间或卷身份。", false};
}
inline PreflightError volumeReadOnly() {
    return {kVolumeReadonly, "目标磁盘为只读。", false};
}
inline PreflightError cannotKeepPermissions(const std::string& root) {
    return {kPathVolume, root + " 无法保存 Windows 安装权限。请选择 NTFS 安装目录。", false};
}
// The path and the space before it are added when a directory is known. The Windows ending names
// TEMP and TMP; another system gets advice about the disk.
inline PreflightError temporaryDirectoryUnavailable(const std::optional<std::string>& directory,
                                                    std::string_view os) {
    std::string message = "无法使用系统临时目录";
    if (directory) {
        message += " " + *directory;
    }
    message += os == "windows" ? "。请确认 TEMP 和 TMP 环境变量指向本机可写的磁盘后重试。"
                               : "。请检查该目录所在的磁盘后重试。";
    return {kTempUnavailable, message, true};
}
inline PreflightError volumeWithoutIdentity() {
    return {kSpaceUnknown, "无法取得安装、缓存或临时磁盘的身份。", false};
}
// `code` is kSpaceInsufficient, kCacheSpaceInsufficient or kTempSpaceInsufficient: the first need
// that was added to the volume's.
inline PreflightError notEnoughSpace(std::string_view code, const std::string& root,
                                     const std::string& labels, std::uint64_t need,
                                     std::uint64_t free) {
    // need must exceed free, because the difference is unsigned and would otherwise wrap to a huge
    // size. With need 700 and free 500 the last figure is the size of 200 bytes.
    return {code,
            root + " 用于" + labels + "，需要 " + formatSize(need) + "，可用 " + formatSize(free) +
                "，还差 " + formatSize(need - free) + "。",
            true};
}

}  // namespace installer::preflight_failures
