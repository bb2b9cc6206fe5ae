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
// 选择“更换下载缓存目录”。" when another user owns the root or may write into it (others' write
// permission, or the group's when the group is not the user's own). Raises "cache-unwritable"
// "下载缓存目录不可写。" when a missing root cannot be created or an existing one opened.
platform::DirectoryHandle openCacheRoot(const std::filesystem::path& cacheRoot, bool create);

// `path` relative to `cacheRoot` when it lies below it (lexically), else an empty path.
std::filesystem::path pathBelowCacheRoot(const std::filesystem::path& cacheRoot,
                                         const std::filesystem::path& path);

}  // namespace installer
