#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

#include "download/response_headers.h"
#include "foundation/preflight_records.h"
#include "foundation/sha256.h"
#include "platform/directory_handle.h"

namespace installer {

// One package file of one PreflightResult in the download cache:
//   <cache root>/downloads-v1/<key>/partials/<index>       the growing download
//   <cache root>/downloads-v1/<key>/payload/<name>         the complete, verified file
//   <cache root>/downloads-v1/<key>/records/<index>.json   etag, identity text, target path
// The partial and the payload are only reused while the record's identity text equals this
// entry's byte for byte; a partial is resumed only under a stored strong ETag. Whenever the
// three files disagree they are removed together. Every file is checked with checkCacheMember
// before it is read, written, moved or removed ("cache-invalid", not retryable), and then
// reached only through directories opened without following links below a cache root no other
// user may write (see openCacheRoot), so a directory swapped for a link after the check makes
// the operation fail instead of reaching a file outside the cache.
//
// Not internally synchronized: one thread at a time (prepare/finalize on a worker, write under
// the download service's lock on the network thread, close/discard on the GUI thread).
class CacheEntry {
  public:
    // Computes the paths and the identity text of package file `index` of `result`; touches no
    // cache file (the install directory's identity reads the drive table). Raises
    // std::out_of_range when `index` is not within result.package.files, what directoryIdentity
    // raises, and nlohmann::json::type_error when a manifest value is not valid UTF-8.
    CacheEntry(const PreflightResult& result, std::size_t index);
    ~CacheEntry();
    CacheEntry(const CacheEntry&) = delete;
    CacheEntry& operator=(const CacheEntry&) = delete;

    // Decides reuse, resumption or a fresh start. True when the payload is complete and
    // verified (offset == bytes); false when the caller must download from `offset` on - the
    // partial file is then open for appending and the record exists. May hash the payload or a
    // complete partial (cancel may be null). Raises "cache-invalid", "disk-read", "hash-error",
    // "cancelled", the failures of finalize, saveRecord and openPartial, and
    // std::filesystem::filesystem_error ("create_directories", "remove", ...). Worker thread;
    // blocks on the file system.
    bool prepare(const std::atomic<bool>* cancel);

    // Opens the partial file for writing (created when missing); `truncate` empties it, else
    // writes append. Raises "cache-invalid" and "disk-write" "无法打开下载缓存，请检查磁盘空间和
    // 权限。" (retryable).
    void openPartial(bool truncate);

    // Appends `length` bytes straight from `data` and advances offset. Raises "download-size"
    // "下载文件超过清单声明的大小。" (nothing written) when they would exceed bytes, and
    // "disk-write" "写入下载文件失败，请检查磁盘空间和权限。" on a short or failed write (the
    // bytes written so far stay, offset is not advanced). Both retryable.
    void write(const char* data, std::size_t length);

    // Flushes and closes the partial file when open; the handle is released in every case.
    // Raises "disk-write" "保存下载文件失败，请检查磁盘空间和权限。" (retryable).
    void close();

    // Replaces the record with { etag, identity, target_path } through a temporary file beside
    // it, so a record on disk is always complete. Raises "cache-invalid" and "disk-write"
    // "无法保存下载缓存记录，请检查磁盘空间和权限。" (retryable).
    void saveRecord();

    // close, then removes the partial, the payload and the record (missing ones are fine);
    // offset := 0, etag := "". Raises what close and checkCacheMember raise and
    // std::filesystem::filesystem_error ("remove").
    void discard();

    // close, hash the partial when it has exactly `bytes`, and rename it to the payload.
    // Raises "download-hash" "下载文件 SHA-256 校验失败，请重试。" (wrong digest) and
    // "download-size" "下载文件大小不匹配。" (missing or wrong size), both retryable and with all
    // three files removed; "cancelled" "已取消下载校验。" (files kept); and what sha256File
    // raises. Worker thread; blocks while hashing.
    void finalize(const std::atomic<bool>* cancel);

    // Bytes this entry already holds on disk and would not download again: bytes for a
    // payload of the right size, the partial's size when it is complete or resumable (strong
    // ETag), else 0; 0 without a record of this identity. Sizes only, nothing is hashed.
    // Raises "cache-invalid" and std::filesystem::filesystem_error. Any thread.
    std::uint64_t cachedBytes();

    // The gate before the first body byte of a download response touches the partial file
    // (implemented in response_check.cpp). In this order the first failing rule raises:
    //   "download-redirect" "下载地址发生变化，已拒绝。" (final URL differs from `requestedUrl`);
    //   "download-encoding" "下载响应使用了不允许的内容编码。" (neither empty nor "identity");
    //   200: "download-range" "完整响应包含意外的范围。", "download-size" "服务器文件大小与版本
    //        清单不一致。", and a resume answered in full restarts the partial file (offset 0);
    //   206: "download-range" "服务器返回的断点起始位置不匹配。" / "服务器返回的断点结束位置或
    //        总大小不匹配。" / what parseHeaderNumber raises, then on a resume "download-identity"
    //        "服务器文件身份已变化，需重新下载。" unless the stored strong ETag equals the
    //        response's;
    //   any other status: "download-range", "download-redirect", "proxy-auth",
    //        "download-missing", "download-auth", "download-forbidden", "download-limited",
    //        "download-http".
    // Accepted: etag := the response's ETag when strong and valid UTF-8, else "", and saveRecord;
    // so the "disk-write" failures of close, openPartial and saveRecord can follow. Nothing of the
    // body is written here. Called under the download service's lock (network or GUI thread).
    void checkResponse(const ResponseHeaders& headers, const std::string& requestedUrl);

    // True while the partial file is open for writing.
    bool isOpen() const;

    HashProgress hashProgress;  // handed to sha256File whenever this entry hashes a file
    std::string name;
    std::string role;
    std::string url;  // the manifest URL, never a signed one
    std::string sha256;
    std::uint64_t bytes = 0;
    std::filesystem::path partialPath;
    std::filesystem::path payloadPath;
    std::filesystem::path recordPath;
    std::filesystem::path targetPath;  // target.install_dir
    std::string identity;              // compact identity text
    std::string etag;                  // strong ETag of the server copy of the partial, or ""

  private:
    std::filesystem::path cacheRoot_;  // result.target.cache_dir
    platform::OpenFile file_;          // the partial while it is open for writing

  public:
    std::uint64_t offset = 0;  // bytes on disk: partial size, or bytes once verified
};

}  // namespace installer
