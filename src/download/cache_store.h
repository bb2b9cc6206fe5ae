#pragma once

#include <atomic>
#include <filesystem>
#include <string>
#include <string_view>

#include "download/cache_record.h"
#include "foundation/preflight_records.h"

// Store-wide upkeep of the download cache: clearing the entries of a finished installation,
// reshaping entries when the release or the install location changed, and the small steps both
// use. Nothing here ever leaves one of an entry's files half-moved: a record is written before
// the files it describes are moved, and removed last.
namespace installer {

// Removes the partial, payload and record of every valid file of `package` from the entry of
// (installDirectory, manifestText), then its directories when empty. Does nothing unless both
// paths are absolute and the manifest text is not empty. Never raises; what cannot be removed
// stays for a later run. Worker thread; blocks on the file system.
void purgeCache(const std::filesystem::path& cacheRoot,
                const std::filesystem::path& installDirectory, const std::string& manifestText,
                const ManifestPackage& package) noexcept;

// Tidies the cache of `target` before space is computed: entries of other manifest snapshots
// are removed, entries of the same snapshot made for another install directory are moved to
// this directory's entry. The current entry is left untouched, and so is any entry whose own
// install directory is locked by another installer, has a transaction directory, or no longer
// maps to its recorded hash (its lock is held while the entry is changed). Does nothing unless
// both target paths are absolute and the manifest text is not empty, or while this target has
// a transaction directory. Raises "cancelled" "已取消下载校验。" (not retryable), checked before
// each entry and each record. Failures of the lock operations and of this target's identity
// propagate; a recorded install directory whose identity can no longer be computed (its drive is
// gone) counts as changed, so its entry stays and the preflight goes on.
// Preflight worker thread, holding the lock of `target`; blocks on the file system.
void reconcileCache(const InstallTarget& target, const std::string& manifestText,
                    const std::atomic<bool>& cancel, std::string_view productId);

// Moves the files of record `record` in `entryDirectory` to the sibling entry of
// `targetHash` (same snapshot, platform and arch): writes the new record (identity with the new
// target, "target_path" = installDirectory), then renames the partial and the payload, then
// removes the old record. False, with nothing of the old entry removed, when a new partial or
// payload already exists or any step fails. Never raises.
bool migrateRecord(const std::filesystem::path& entryDirectory, const ParsedCacheRecord& record,
                   std::string_view targetHash, const std::filesystem::path& installDirectory);

// Removes partials/<index>, payload/<name> and records/<index>.json, in this order, each after
// checkCacheMember; the first failure ends the call. Never raises.
void removeEntryFiles(const std::filesystem::path& entryDirectory, std::string_view index,
                      std::string_view name) noexcept;

// Removes "partials", "payload", "records" and then the entry directory itself when each is an
// empty real directory (not reached through a link). Never raises.
void removeEmptyDirectories(const std::filesystem::path& entryDirectory) noexcept;

}  // namespace installer
