#include "download/cache_store.h"

#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "download/cache_file_io.h"
#include "download/cache_root.h"
#include "foundation/compact_json.h"
#include "foundation/failure_codes.h"
#include "foundation/install_directory_lock.h"
#include "foundation/link_checks.h"
#include "foundation/preflight_error.h"
#include "foundation/sha256.h"
#include "foundation/transaction_directory.h"
#include "foundation/value_rules.h"

namespace installer {
namespace {

void raiseIfCancelled(const std::atomic<bool>& cancel) {
    if (cancel.load()) {
        throw foundation_failures::verificationCancelled();
    }
}

std::filesystem::path pathFromUtf8(std::string_view text) {
    return std::filesystem::path(std::u8string(text.begin(), text.end()));
}

std::string pathUtf8(const std::filesystem::path& path) {
    const std::u8string utf8 = path.u8string();
    return {reinterpret_cast<const char*>(utf8.data()), utf8.size()};
}

std::filesystem::path partialOf(const std::filesystem::path& entry, std::string_view index) {
    return entry / "partials" / pathFromUtf8(index);
}
std::filesystem::path payloadOf(const std::filesystem::path& entry, std::string_view name) {
    return entry / "payload" / pathFromUtf8(name);
}
std::filesystem::path recordOf(const std::filesystem::path& entry, std::string_view index) {
    return entry / "records" / pathFromUtf8(std::string(index) + ".json");
}

bool isRealDirectory(const std::filesystem::path& path) {
    try {
        std::error_code error;
        return std::filesystem::is_directory(std::filesystem::symlink_status(path, error)) &&
               !error && !passesThroughLink(path);
    } catch (...) {
        return false;
    }
}

bool existsOrLink(const std::filesystem::path& path) {
    std::error_code error;
    return std::filesystem::symlink_status(path, error).type() !=
           std::filesystem::file_type::not_found;
}

// The record at `path` parsed, or none when it is not a record of this entry. A record whose
// file fails the cache's checks (a link, a directory, a hard link under a record's name) is
// raised as "skip": such an entry was not written by this program and is left alone.
struct SkipEntry {};
std::optional<ParsedCacheRecord> parseOrSkip(const std::filesystem::path& path,
                                             const std::string& key) {
    try {
        return parseRecordFile(path, key);
    } catch (const PreflightError&) {
        throw SkipEntry{};
    } catch (const std::filesystem::filesystem_error&) {
        throw SkipEntry{};
    }
}

// Whether the install directory an entry of another target was made for may have its entries
// changed now: its lock is free (and then taken into `lock`), its recorded path still leads to
// the recorded target, and no installation into it is unfinished. The path comes from a cache
// file, so a path that no longer names anything Windows can reach (a drive that was removed)
// means "not free" rather than a failure of the whole preflight.
bool takeForeignTarget(const ParsedCacheRecord& record, std::string_view productId,
                       std::optional<InstallDirectoryLock>& lock) {
    lock = tryLockDigest(record.target);
    if (!lock || !record.targetPath.is_absolute()) {
        return false;
    }
    try {
        if (passesThroughLink(record.targetPath) ||
            sha256Hex(directoryIdentity(record.targetPath)) != record.target) {
            return false;
        }
        std::error_code error;
        const bool unfinished =
            std::filesystem::exists(transactionDirectory(record.targetPath, productId), error);
        return !unfinished && !error;
    } catch (const PreflightError&) {
        return false;
    } catch (const std::filesystem::filesystem_error&) {
        return false;
    }
}

// Handles one entry directory of the cache. Every record in it carries the same target and
// snapshot (they are part of the directory's name, which each record is checked against).
void reconcileEntry(const std::filesystem::path& entry,
                    const platform::DirectoryHandle& recordsDirectory, const std::string& key,
                    const InstallTarget& target, const std::string& targetHash,
                    const std::string& snapshotHash, const std::atomic<bool>& cancel,
                    std::string_view productId) {
    std::optional<InstallDirectoryLock> lock;
    bool foreignChecked = false;
    bool changed = false;

    // Every record is read before anything is changed, so an entry holding something this
    // program never writes is skipped whole, not half-handled.
    // The names are listed through the records directory held open without following links,
    // so a records directory swapped for a link lists nothing outside the cache.
    std::vector<ParsedCacheRecord> parsed;
    const std::optional<std::vector<std::string>> names = recordsDirectory.entryNames();
    if (!names) {
        return;
    }
    for (const std::string& name : *names) {
        raiseIfCancelled(cancel);
        if (std::optional<ParsedCacheRecord> record =
                parseOrSkip(entry / "records" / pathFromUtf8(name), key)) {
            parsed.push_back(std::move(*record));
        }
    }
    for (const ParsedCacheRecord& each : parsed) {
        raiseIfCancelled(cancel);
        const ParsedCacheRecord* record = &each;
        if (record->target == targetHash && record->snapshot == snapshotHash) {
            return;  // the current entry: left exactly as it is
        }
        if (record->target != targetHash && !foreignChecked) {
            foreignChecked = true;
            if (!takeForeignTarget(*record, productId, lock)) {
                return;
            }
        }
        if (record->snapshot != snapshotHash ||
            !migrateRecord(entry, *record, targetHash, target.install_dir)) {
            removeEntryFiles(entry, record->index, record->name);
        }
        changed = true;
    }
    if (changed) {
        removeEmptyDirectories(entry);
    }
}

}  // namespace

void removeEntryFiles(const std::filesystem::path& entryDirectory, std::string_view index,
                      std::string_view name) noexcept {
    try {
        for (const std::filesystem::path& path :
             {partialOf(entryDirectory, index), payloadOf(entryDirectory, name),
              recordOf(entryDirectory, index)}) {
            checkCacheMember(path);
            if (!removeCacheFile(path)) {
                return;
            }
        }
    } catch (...) {
        // What stays is removed by a later run.
    }
}

void removeEmptyDirectories(const std::filesystem::path& entryDirectory) noexcept {
    try {
        for (const std::filesystem::path& directory :
             {entryDirectory / "partials", entryDirectory / "payload", entryDirectory / "records",
              entryDirectory}) {
            if (isRealDirectory(directory)) {
                // Removed through its parent held open: never a link, never a non-empty one.
                if (const auto parent = openParentDirectory(directory)) {
                    parent->removeDirectory(directory.filename());
                }
            }
        }
    } catch (...) {
        // Only path arithmetic can throw here (allocation); nothing to undo.
    }
}

bool migrateRecord(const std::filesystem::path& entryDirectory, const ParsedCacheRecord& record,
                   std::string_view targetHash, const std::filesystem::path& installDirectory) {
    try {
        nlohmann::json identity = record.identity;
        identity["target"] = std::string(targetHash);
        const std::filesystem::path newEntry =
            entryDirectory.parent_path() /
            cacheEntryKey(targetHash, record.snapshot,
                          identity.at("platform").get_ref<const std::string&>(),
                          identity.at("arch").get_ref<const std::string&>());
        const std::filesystem::path newPartial = partialOf(newEntry, record.index);
        const std::filesystem::path newPayload = payloadOf(newEntry, record.name);
        const std::filesystem::path newRecord = recordOf(newEntry, record.index);
        for (const std::filesystem::path* path : {&newPartial, &newPayload, &newRecord}) {
            checkCacheMember(*path);
        }
        if (existsOrLink(newPartial) || existsOrLink(newPayload)) {
            return false;
        }
        const std::filesystem::path cacheRoot = entryDirectory.parent_path().parent_path();
        const platform::DirectoryHandle root = openCacheRoot(cacheRoot, false);
        for (const std::filesystem::path* path : {&newPartial, &newPayload, &newRecord}) {
            const std::filesystem::path relative =
                pathBelowCacheRoot(cacheRoot, path->parent_path());
            if (!root.isOpen() || relative.empty() || !root.createDirectories(relative)) {
                return false;
            }
        }

        // The new record goes first: until the old one is removed, an interrupted migration is
        // simply repeated by the next run.
        const std::string text =
            cacheRecordText(record.etag, compactJson(identity), pathUtf8(installDirectory));
        if (!replaceFileText(newRecord, text)) {
            return false;
        }
        const std::filesystem::path oldPartial = partialOf(entryDirectory, record.index);
        const std::filesystem::path oldPayload = payloadOf(entryDirectory, record.name);
        checkCacheMember(oldPartial);
        if (existsOrLink(oldPartial) && !renameCacheFile(oldPartial, newPartial, true)) {
            return false;
        }
        checkCacheMember(oldPayload);
        if (existsOrLink(oldPayload) && !renameCacheFile(oldPayload, newPayload, true)) {
            return false;
        }
        const std::filesystem::path oldRecord = recordOf(entryDirectory, record.index);
        checkCacheMember(oldRecord);
        return removeCacheFile(oldRecord);
    } catch (...) {
        return false;
    }
}

void purgeCache(const std::filesystem::path& cacheRoot,
                const std::filesystem::path& installDirectory, const std::string& manifestText,
                const ManifestPackage& package) noexcept {
    try {
        if (!cacheRoot.is_absolute() || !installDirectory.is_absolute() || manifestText.empty() ||
            !openCacheRoot(cacheRoot, false).isOpen()) {
            return;
        }
        const std::filesystem::path entry =
            cacheEntryDirectory(cacheRoot, cacheEntryKey(cacheTargetHash(installDirectory),
                                                         cacheSnapshotHash(manifestText),
                                                         package.platform, package.arch));
        for (std::size_t index = 0; index < package.files.size(); ++index) {
            const ManifestFile& file = package.files[index];
            if (isValidArtifactName(file.name, package.format, file.role)) {
                removeEntryFiles(entry, std::to_string(index), file.name);
            }
        }
        removeEmptyDirectories(entry);
    } catch (...) {
        // A purge that cannot finish leaves the rest for a later run.
    }
}

void reconcileCache(const InstallTarget& target, const std::string& manifestText,
                    const std::atomic<bool>& cancel, std::string_view productId) {
    if (!target.cache_dir.is_absolute() || !target.install_dir.is_absolute() ||
        manifestText.empty()) {
        return;
    }
    if (std::filesystem::exists(transactionDirectory(target.install_dir, productId))) {
        return;  // an unfinished installation owns the cache
    }
    const platform::DirectoryHandle root = openCacheRoot(target.cache_dir, false);
    if (!root.isOpen()) {
        return;  // no cache yet
    }
    // Walked through the root held open: no name below it is followed when it is a link.
    const std::optional<platform::DirectoryHandle> layout =
        root.openDirectory(kCacheLayoutDirectory);
    if (!layout) {
        return;
    }
    const std::optional<std::vector<std::string>> keys = layout->entryNames();
    if (!keys) {
        return;
    }
    const std::string targetHash = cacheTargetHash(target.install_dir);
    const std::string snapshotHash = cacheSnapshotHash(manifestText);

    for (const std::string& key : *keys) {
        raiseIfCancelled(cancel);
        if (!isSha256Hex(key)) {
            continue;
        }
        const std::optional<platform::DirectoryHandle> records =
            layout->openDirectory(std::filesystem::path(key) / "records");
        if (!records) {
            continue;
        }
        try {
            reconcileEntry(target.cache_dir / kCacheLayoutDirectory / key, *records, key, target,
                           targetHash, snapshotHash, cancel, productId);
        } catch (const SkipEntry&) {
            // Not an entry this program wrote: it stays as it is and blocks nothing.
        }
    }
}

}  // namespace installer
