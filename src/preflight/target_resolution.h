#pragma once

#include <atomic>
#include <filesystem>
#include <string>
#include <string_view>

#include "foundation/checked_install_location.h"
#include "foundation/preflight_records.h"
#include "preflight/host_platform.h"

namespace installer {

// Turns the install location the user confirmed and the download cache root into one
// InstallTarget: canonical install and cache directories, their volumes, the temporary volume,
// what is already installed there (inspectTarget) and whether installing needs elevation. When
// `manifestText` is not empty the cache store first tidies the cache entries of this target.
//
// `location` is the install location as the user gave it, already checked for `platform`'s
// system; `cacheRoot` is the native cache root. Raises, in the order the checks run, everything
// installLocationPath, inspectTarget, reconcileCache, volumeInfo, checkNtfs and tempVolume raise,
// "cancelled", and (none retryable):
//   "path-link" "安装目录不能经过符号链接或重解析点。" and the "path-link" of
//     requireSecureInstallLocation (another user can change the location or a directory above);
//   "cache-invalid" "缓存目录必须是绝对路径。", "下载缓存目录 <root> 经过符号链接或目录联接。
//     请点击重试，选择“更换下载缓存目录”。", "缓存与产品目录不能互相嵌套。",
//     "下载缓存目录不能是链接或重解析点。", and the "cache-invalid" of requireSecureCachePath
//     (another user can change the cache root or a directory above it);
//   "cache-unwritable" "下载缓存目录不可写。";
//   "path-inaccessible" "无法读取安装目录或缓存的空间、权限和文件信息。" for any file-system
//     error on the way.
// Any thread (the preflight worker, the install worker); blocks on disk access and on the walk
// of an existing installation.
InstallTarget resolveTarget(const CheckedInstallLocation& location,
                            const std::filesystem::path& cacheRoot, const HostPlatform& platform,
                            const std::atomic<bool>& cancel, std::string_view productId,
                            const std::string& manifestText);

}  // namespace installer
