#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

// SHA-256 digests as the program writes them: 64 lower-case hexadecimal characters, first byte
// first, high nibble before low nibble. Digests are compared as plain strings, so an expected
// digest written in upper case never matches. Both functions are re-entrant and keep no shared
// state. All failures are PreflightError.
namespace installer {

// Running total of file bytes hashed so far (not an increment). Called on the hashing thread.
using HashProgress = std::function<void(std::uint64_t bytesHashed)>;

// The digest of `bytes` exactly as passed (UTF-8 text is hashed as its bytes, no terminator).
// Raises "hash-error" "无法初始化 SHA-256。" or "SHA-256 计算失败。" (not retryable).
// Any thread; never blocks.
std::string sha256Hex(std::string_view bytes);

// The digest of the whole file at `path`, streamed through one 256 KiB buffer, so memory use
// does not grow with the file. First applies checkCacheMember (and raises what it raises).
// `cancel` (may be null) is read before every read, the first included; when set, raises
// "cancelled" "已取消下载校验。" (not retryable) - after the file was opened, so a missing file
// still reports the open failure. `progress` (may be empty) gets the running total after each
// non-empty read; an empty file never calls it.
// Raises "disk-read" "无法读取下载文件。" (cannot open) or "读取下载文件失败。" (a read fails),
// both retryable, and "hash-error" as sha256Hex. No partial digest is ever returned; the file is
// closed on every path.
// Worker threads (download, install); blocks on file reads.
std::string sha256File(const std::filesystem::path& path, const std::atomic<bool>* cancel,
                       const HashProgress& progress = {});

// The safety check applied to a cache file before it is hashed, opened for writing, moved or
// deleted. Passes when nothing exists at `path`. Raises "cache-invalid" (not retryable) with
// "缓存路径含链接或重解析点。" when the path or an existing ancestor is a link or reparse point,
// and with "缓存成员不是独立的普通文件。" when the path is not a regular file or has more than one
// hard link. Also raises what passesThroughLink raises ("path-inaccessible"), and
// std::filesystem::filesystem_error for "exists" or "hard_link_count" when the status or the link
// count cannot be read. Any thread; a few file-system calls.
void checkCacheMember(const std::filesystem::path& path);

}  // namespace installer
