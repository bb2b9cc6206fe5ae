/*
 * Keeps the download of one package file on disk so that it can resume in a later run. An entry
 * consists of a partial file, a finished payload and a record tying both to an identity and an
 * ETag. prepare() comes first: it reconciles these files and either reports a finished payload or
 * leaves the partial open for write(). finalize() verifies the partial and renames it to the
 * payload. offset follows the number of bytes held, and discard() returns the entry to nothing.
 */
#include "download/cache_entry.h"

#include <stdexcept>
#include <string>
#include <system_error>

#include "download/cache_file_io.h"
#include "download/cache_record.h"
#include "download/cache_root.h"
#include "download/download_failures.h"
#include "foundation/preflight_error.h"

namespace installer {
namespace {

using namespace download_failures;
using namespace foundation_failures;

// Going through char8_t makes the path read the bytes as UTF-8; a plain std::string would be taken
// in the platform's native narrow encoding.
std::filesystem::path pathFromUtf8(const std::string& text) {
    return std::filesystem::path(std::u8string(text.begin(), text.end()));
}

std::string pathUtf8(const std::filesystem::path& path) {
    const std::u8string utf8 = path.u8string();
    return {reinterpret_cast<const char*>(utf8.data()), utf8.size()};
}

// A failed removal throws, so discard() cannot carry on as if stale data were gone.
void removeMember(const std::filesystem::path& path) {
    checkCacheMember(path);
    platform::FileError error = platform::FileError::other;
    if (!removeCacheFile(path, &error)) {
        throw std::filesystem::filesystem_error("remove", path, platform::fileErrorCode(error));
    }
}

// The directory holding `member`, created below the (checked) cache root when missing; every
// component is created and opened without following links.
void createMemberDirectory(const platform::DirectoryHandle& root,
                           const std::filesystem::path& cacheRoot,
                           const std::filesystem::path& member) {
    const std::filesystem::path relative = pathBelowCacheRoot(cacheRoot, member.parent_path());
    // This initial value is what gets reported when relative is empty, since createDirectories()
    // is then not called.
    platform::FileError error = platform::FileError::invalidName;
    if (relative.empty() || !root.createDirectories(relative, &error)) {
        throw std::filesystem::filesystem_error("create_directories", member.parent_path(),
                                                platform::fileErrorCode(error));
    }
}

// A regular file's size, or none when nothing (or something else) is there.
std::optional<std::uintmax_t> regularFileSize(const std::filesystem::path& path) {
    // symlink_status does not follow links, so a link gives no size instead of its target's.
    if (!std::filesystem::is_regular_file(std::filesystem::symlink_status(path))) {
        return std::nullopt;
    }
    return std::filesystem::file_size(path);
}

}  // namespace

// Only computes paths and texts and creates nothing on disk; an index outside the package's file
// list throws std::out_of_range.
CacheEntry::CacheEntry(const PreflightResult& result, std::size_t index) {
    const ManifestFile& file = result.package.files.at(index);
    const std::string targetHash = cacheTargetHash(result.target.install_dir);
    const std::string snapshotHash = cacheSnapshotHash(result.manifest_text);
    // The files of one package share this directory and are told apart by index and name: index 2
    // uses "partials/2", "records/2.json" and its own name below "payload".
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
    cacheRoot_ = result.target.cache_dir;
    identity = cacheIdentityText(result.package, file, result.version, targetHash, snapshotHash);
}

CacheEntry::~CacheEntry() = default;

bool CacheEntry::isOpen() const {
    return file_.isOpen();
}

// True means the payload is complete and nothing is left to download; false means the partial is
// open for appending at offset. cancel may be null.
bool CacheEntry::prepare(const std::atomic<bool>* cancel) {
    const platform::DirectoryHandle root = openCacheRoot(cacheRoot_, true);
    for (const std::filesystem::path* path : {&partialPath, &payloadPath, &recordPath}) {
        checkCacheMember(*path);
        createMemberDirectory(root, cacheRoot_, *path);
    }

    const std::optional<CacheRecord> record = readRecord(recordPath);
    if (record) {
        etag = record->etag;
        // An empty ETag is accepted here, because it matters only if a partial has to be resumed,
        // which is decided further down.
        if (record->identity != identity || (!etag.empty() && !isStrongEtag(etag))) {
            discard();
        }
    } else {
        // Without a record, nothing says which content any leftover bytes belong to.
        discard();
    }

    if (std::filesystem::exists(std::filesystem::symlink_status(payloadPath))) {
        // The size is compared first, so a payload of the wrong length is rejected without hashing
        // it. A link or directory at this path has no size and is discarded too.
        if (regularFileSize(payloadPath) == bytes &&
            sha256File(payloadPath, cancel, hashProgress) == sha256) {
            offset = bytes;
            return true;
        }
        discard();
    }

    checkCacheMember(partialPath);
    offset = regularFileSize(partialPath).value_or(0);
    // A partial of full length needs no further transfer, only the verification and rename, and it
    // needs no ETag.
    if (offset == bytes) {
        finalize(cancel);
        return true;
    }
    // With bytes at 1000, a partial of 1200 is discarded, and so is one of 400 without an ETag,
    // since nothing could show that the remaining bytes come from the same content. One of 400
    // with a strong ETag resumes at 400.
    if (offset > bytes || (offset != 0 && etag.empty())) {
        discard();
    }
    // The record is missing after any discard() above. It is written before data arrives, because
    // a partial without one is thrown away by the next prepare().
    if (!std::filesystem::exists(std::filesystem::symlink_status(recordPath))) {
        saveRecord();
    }
    openPartial(false);
    return false;
}

// Leaves offset as it is, even when truncate empties the file.
void CacheEntry::openPartial(bool truncate) {
    checkCacheMember(partialPath);
    close();
    // Opened for appending first and emptied only once it is known to be this cache's own file:
    // a name hard-linked to another file since the check is refused before anything is written.
    // Through the root held open and checked again (another user's root is refused), never by
    // the path alone.
    const platform::DirectoryHandle root = openCacheRoot(cacheRoot_, false);
    const std::filesystem::path relative = pathBelowCacheRoot(cacheRoot_, partialPath);
    if (!root.isOpen() || relative.empty()) {
        throw partialOpenFailed();
    }
    platform::OpenFile file = root.openFile(relative, platform::FileOpenMode::append);
    if (!file.isOpen()) {
        throw partialOpenFailed();
    }
    if (!file.status().isSoleRegularFile()) {
        throw cacheMemberNotPlainFile();
    }
    if (truncate && !file.truncate()) {
        throw partialOpenFailed();
    }
    file_ = std::move(file);
}

void CacheEntry::write(const char* data, std::size_t length) {
    // Subtracting avoids the overflow that offset + length could have, and testing offset first
    // keeps the subtraction from wrapping. With bytes at 1000 and offset at 900, 100 more bytes
    // fit and 101 are refused.
    if (offset > bytes || bytes - offset < length) {
        throw writeBeyondSize();
    }
    if (!isOpen()) {
        throw writeFailed();
    }
    if (!file_.writeAll(data, length)) {
        throw writeFailed();
    }
    // Advances only after the whole block was written. After a failure the file may hold more than
    // offset says; prepare() takes the length from the file again.
    offset += length;
}

void CacheEntry::close() {
    if (!file_.isOpen()) {
        return;
    }
    // Moved to a local so that the handle ends with this call, even when syncing fails and
    // closeFailed is thrown.
    platform::OpenFile file = std::move(file_);
    if (!file.syncAndClose()) {
        throw closeFailed();
    }
}

// Stores the current etag, so a changed etag reaches the disk only through another call.
void CacheEntry::saveRecord() {
    checkCacheMember(recordPath);
    const std::string text = cacheRecordText(etag, identity, pathUtf8(targetPath));
    if (!replaceFileText(recordPath, text)) {
        throw recordSaveFailed();
    }
}

// If closing or a removal throws, the files after it remain, and offset and etag keep their old
// values.
void CacheEntry::discard() {
    close();
    removeMember(partialPath);
    removeMember(payloadPath);
    removeMember(recordPath);
    offset = 0;
    etag.clear();
}

void CacheEntry::finalize(const std::atomic<bool>* cancel) {
    // Closing syncs the data first, so that the size and digest below cover everything written.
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
    // A cancel seen here keeps the verified partial; the next prepare() finds it at full length
    // and finalizes it again.
    if (cancel != nullptr && cancel->load()) {
        throw verificationCancelled();
    }
    checkCacheMember(payloadPath);
    platform::FileError error = platform::FileError::other;
    // The payload name appears only after size and digest have matched.
    if (!renameCacheFile(partialPath, payloadPath, false, &error)) {
        throw std::filesystem::filesystem_error("rename", partialPath, payloadPath,
                                                platform::fileErrorCode(error));
    }
    offset = bytes;
}

// Estimates by size alone, without hashing, what prepare() could reuse. With bytes at 1000, a
// partial of 400 counts as 400 with a strong ETag and 0 without, one of 1000 counts in full either
// way, and one of 1200 counts as 0.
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
