#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "foundation/preflight_records.h"

// The names and texts that bind a cache entry to one release, install target and server copy.
// Pure functions unless stated; any thread.
namespace installer {

// Name of the cache layout's top directory under the cache root.
inline constexpr std::string_view kCacheLayoutDirectory = "downloads-v1";

// Largest record file that is read at all.
inline constexpr std::uintmax_t kMaxCacheRecordBytes = 65536;

// sha256Hex of directoryIdentity(installDirectory). Raises what both raise.
std::string cacheTargetHash(const std::filesystem::path& installDirectory);

// sha256Hex of the manifest text exactly as received.
std::string cacheSnapshotHash(std::string_view manifestText);

// sha256Hex(target + "\n" + snapshot + "\n" + platform + "\n" + arch): the entry directory name.
std::string cacheEntryKey(std::string_view targetHash, std::string_view snapshotHash,
                          std::string_view platform, std::string_view arch);

// cacheRoot / "downloads-v1" / key.
std::filesystem::path cacheEntryDirectory(const std::filesystem::path& cacheRoot,
                                          std::string_view key);

// The identity object of one package file (twelve members, "schema" 1) and its compact text.
// Raises nlohmann::json::type_error for invalid UTF-8 in a value.
nlohmann::json cacheIdentityObject(const ManifestPackage& package, const ManifestFile& file,
                                   std::string_view version, std::string_view targetHash,
                                   std::string_view snapshotHash);
std::string cacheIdentityText(const ManifestPackage& package, const ManifestFile& file,
                              std::string_view version, std::string_view targetHash,
                              std::string_view snapshotHash);

// The compact record file text { "etag", "identity", "target_path" }. Raises
// nlohmann::json::type_error for invalid UTF-8.
std::string cacheRecordText(std::string_view etag, std::string_view identity,
                            std::string_view targetPathUtf8);

// A text of 2..1024 bytes in quotation marks whose inner bytes are 0x21 or above, not '"' and
// not 0x7F (bytes above 0x7F pass). Weak validators (W/"...") and "" are not strong.
bool isStrongEtag(std::string_view etag);

// A record file as read: "etag" and "identity", and "target_path" when present.
struct CacheRecord {
    std::string etag;
    std::string identity;
    std::optional<std::string> targetPath;  // UTF-8
};

// Reads a record file. checkCacheMember first (raises "cache-invalid" and its file-system
// errors); none when the file is missing, larger than 64 KiB, unreadable, grows while read, is
// not JSON, or is not an object of exactly "etag" and "identity" (and optionally "target_path"),
// all strings. Blocks on one small read.
std::optional<CacheRecord> readRecord(const std::filesystem::path& path);

// A record file of an entry directory, checked against everything its name and identity
// promise.
struct ParsedCacheRecord {
    std::string target;    // the identity's target hash
    std::string snapshot;  // the identity's snapshot hash
    std::string index;     // the file stem: decimal without leading zeros
    std::string name;      // the artifact name
    std::string etag;
    std::filesystem::path targetPath;  // the record's "target_path"; empty when absent
    nlohmann::json identity;           // the parsed identity object
};

// Parses `recordPath` of the entry directory named `entryKey`. None for anything that is not a
// record this version wrote for that key: a stem that is not a plain decimal index, a record
// that readRecord refuses, an identity that is not the exact twelve-member object with schema
// 1, a non-zero unsigned "bytes", digest texts, a full version, a key that matches `entryKey`,
// a valid artifact name for its format and role and a "url" ending in "/" + name. Raises only
// what readRecord raises.
std::optional<ParsedCacheRecord> parseRecordFile(const std::filesystem::path& recordPath,
                                                 std::string_view entryKey);

}  // namespace installer
