#include "download/cache_entry.h"

#include <stdexcept>
#include <string>
#include <system_error>

#include <wx/file.h>
#include <wx/log.h>

#include "download/cache_file_io.h"
#include "download/cache_record.h"
#include "foundation/preflight_error.h"

namespace installer {
namespace {

PreflightError partialOpenFailed() {
    return PreflightError("disk-write", "无法打开下载缓存，请检查磁盘空间和权限。", true);
}
PreflightError writeBeyondSize() {
    return PreflightError("download-size", "下载文件超过清单声明的大小。", true);
}
PreflightError writeFailed() {
    return PreflightError("disk-write", "写入下载文件失败，请检查磁盘空间和权限。", true);
}
PreflightError closeFailed() {
    return PreflightError("disk-write", "保存下载文件失败，请检查磁盘空间和权限。", true);
}
PreflightError recordSaveFailed() {
    return PreflightError("disk-write", "无法保存下载缓存记录，请检查磁盘空间和权限。", true);
}
PreflightError digestMismatch() {
    return PreflightError("download-hash", "下载文件 SHA-256 校验失败，请重试。", true);
}
PreflightError sizeMismatch() {
    return PreflightError("download-size", "下载文件大小不匹配。", true);
}
PreflightError verificationCancelled() {
    return PreflightError("cancelled", "已取消下载校验。", false);
}

std::filesystem::path pathFromUtf8(const std::string& text) {
    return std::filesystem::path(std::u8string(text.begin(), text.end()));
}

std::string pathUtf8(const std::filesystem::path& path) {
    const std::u8string utf8 = path.u8string();
    return {reinterpret_cast<const char*>(utf8.data()), utf8.size()};
}

void removeMember(const std::filesystem::path& path) {
    checkCacheMember(path);
    std::filesystem::remove(path);
}

// A regular file's size, or none when nothing (or something else) is there.
std::optional<std::uintmax_t> regularFileSize(const std::filesystem::path& path) {
    if (!std::filesystem::is_regular_file(std::filesystem::symlink_status(path))) {
        return std::nullopt;
    }
    return std::filesystem::file_size(path);
}

}  // namespace

CacheEntry::CacheEntry(const PreflightResult& result, std::size_t index) {
    const ManifestFile& file = result.package.files.at(index);
    const std::string targetHash = cacheTargetHash(result.target.install_dir);
    const std::string snapshotHash = cacheSnapshotHash(result.manifest_text);
    const std::filesystem::path entryDirectory = cacheEntryDirectory(
        result.target.cache_dir,
        cacheEntryKey(targetHash, snapshotHash, result.package.platform, result.package.arch));
    const std::string indexText = std::to_string(index);

    name = file.name;
    role = file.role;
    url = file.url;
    sha256 = file.sha256;
    bytes = file.bytes;
    partialPath = entryDirectory / "partials" / indexText;
    payloadPath = entryDirectory / "payload" / pathFromUtf8(file.name);
    recordPath = entryDirectory / "records" / (indexText + ".json");
    targetPath = result.target.install_dir;
    identity = cacheIdentityText(result.package, file, result.version, targetHash, snapshotHash);
}

CacheEntry::~CacheEntry() {
    if (file_) {
        wxLogNull quiet;
        file_->Close();
    }
}

bool CacheEntry::isOpen() const {
    return file_ && file_->IsOpened();
}

bool CacheEntry::prepare(const std::atomic<bool>* cancel) {
    for (const std::filesystem::path* path : {&partialPath, &payloadPath, &recordPath}) {
        checkCacheMember(*path);
        std::filesystem::create_directories(path->parent_path());
    }

    const std::optional<CacheRecord> record = readRecord(recordPath);
    if (record) {
        etag = record->etag;
        if (record->identity != identity || (!etag.empty() && !isStrongEtag(etag))) {
            discard();
        }
    } else {
        discard();
    }

    if (std::filesystem::exists(payloadPath)) {
        if (std::filesystem::file_size(payloadPath) == bytes &&
            sha256File(payloadPath, cancel, hashProgress) == sha256) {
            offset = bytes;
            return true;
        }
        discard();
    }

    offset = std::filesystem::exists(partialPath) ? std::filesystem::file_size(partialPath) : 0;
    if (offset == bytes) {
        finalize(cancel);
        return true;
    }
    if (offset > bytes || (offset != 0 && etag.empty())) {
        discard();
    }
    if (!std::filesystem::exists(recordPath)) {
        saveRecord();
    }
    openPartial(false);
    return false;
}

void CacheEntry::openPartial(bool truncate) {
    checkCacheMember(partialPath);
    close();
    const wxString fileName = toolkitFileName(partialPath);
    auto file = std::make_unique<wxFile>();
    {
        wxLogNull quiet;
        if (fileName.empty() ||
            !file->Open(fileName, truncate ? wxFile::write : wxFile::write_append)) {
            throw partialOpenFailed();
        }
    }
    file_ = std::move(file);
}

void CacheEntry::write(const char* data, std::size_t length) {
    if (offset > bytes || bytes - offset < length) {
        throw writeBeyondSize();
    }
    if (!isOpen()) {
        throw writeFailed();
    }
    std::size_t written = 0;
    {
        wxLogNull quiet;
        written = file_->Write(data, length);
    }
    if (written != length) {
        throw writeFailed();
    }
    offset += length;
}

void CacheEntry::close() {
    if (!file_) {
        return;
    }
    const std::unique_ptr<wxFile> file = std::move(file_);
    if (!file->IsOpened()) {
        return;
    }
    wxLogNull quiet;
    const bool flushed = file->Flush();
    const bool closed = file->Close();
    if (!flushed || !closed) {
        throw closeFailed();
    }
}

void CacheEntry::saveRecord() {
    checkCacheMember(recordPath);
    const std::string text = cacheRecordText(etag, identity, pathUtf8(targetPath));
    if (!replaceFileText(recordPath, text)) {
        throw recordSaveFailed();
    }
}

void CacheEntry::discard() {
    close();
    removeMember(partialPath);
    removeMember(payloadPath);
    removeMember(recordPath);
    offset = 0;
    etag.clear();
}

void CacheEntry::finalize(const std::atomic<bool>* cancel) {
    close();
    const std::optional<std::uintmax_t> size = regularFileSize(partialPath);
    if (!size || *size != bytes) {
        discard();
        throw sizeMismatch();
    }
    if (sha256File(partialPath, cancel, hashProgress) != sha256) {
        discard();
        throw digestMismatch();
    }
    if (cancel != nullptr && cancel->load()) {
        throw verificationCancelled();
    }
    checkCacheMember(payloadPath);
    std::filesystem::rename(partialPath, payloadPath);
    offset = bytes;
}

std::uint64_t CacheEntry::cachedBytes() {
    const std::optional<CacheRecord> record = readRecord(recordPath);
    if (!record || record->identity != identity) {
        return 0;
    }
    checkCacheMember(payloadPath);
    checkCacheMember(partialPath);
    if (regularFileSize(payloadPath) == bytes) {
        return bytes;
    }
    if (const std::optional<std::uintmax_t> size = regularFileSize(partialPath)) {
        if (*size == bytes || (*size < bytes && isStrongEtag(record->etag))) {
            return *size;
        }
    }
    return 0;
}

}  // namespace installer
