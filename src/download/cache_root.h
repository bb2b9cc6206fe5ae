#pragma once

#include <filesystem>

#include "platform/directory_handle.h"

// The download cache root held open. Every cache file is opened, renamed and removed through
// this handle, so a directory below the root swapped for a link between a check and its use
// leads nowhere outside the root: the operation fails instead. Any thread; blocks on a few
// file-system calls.
namespace installer {

// Opens `cacheRoot` (absolute) as a directory without following links; with `create`, missing
// directories of the path are created first. A missing root without `create` gives a closed
// handle. Raises "cache-invalid" (not retryable): "缓存路径含链接或重解析点。" when the root or
// an ancestor is a link or not a directory, and "下载缓存目录 <root> 可被其他用户写入。请点击重试，
// 选择“更换下载缓存目录”。" when the root fails the secure-path rule (another user owns it or a
// directory above it, or may write one of them; secure_path.h). Raises "cache-unwritable"
// "下载缓存目录不可写。" when a missing root cannot be created or an existing one opened.
// Directories it creates are private to the current user, whatever the process's defaults.
platform::DirectoryHandle openCacheRoot(const std::filesystem::path& cacheRoot, bool create);

// Raises "cache-invalid" (not retryable) unless `path` (the root or a file or directory below
// it) passes the secure-path rule: "下载缓存目录 <root> 可被其他用户写入。请点击重试，选择“更换
// 下载缓存目录”。" when the failing directory is the root itself, "下载缓存目录 <root> 所在的目录
// <directory> 可被其他用户写入。请点击重试，选择“更换下载缓存目录”。" for any other one.
void requireSecureCachePath(const std::filesystem::path& cacheRoot,
                            const std::filesystem::path& path);

// `path` relative to `cacheRoot` when it lies below it (lexically), else an empty path.
std::filesystem::path pathBelowCacheRoot(const std::filesystem::path& cacheRoot,
                                         const std::filesystem::path& path);

}  // namespace installer
