/*
 * Builds the hashes, key and JSON texts that tie a cache entry to its release and target, and
 * reads them back under strict checks. The target and snapshot hashes go both into the key that
 * names the entry directory and into the identity object. The identity's text is then stored as
 * one string inside the record. On the way back readRecord checks only the outer object, while
 * parseRecordFile also parses the inner identity and recomputes the key from it. Malformed content
 * gives an empty result, whereas a failed checkCacheMember raises.
 */
#include "download/cache_record.h"

#include <string>

#include "download/cache_file_io.h"
#include "foundation/checked_json.h"
#include "foundation/compact_json.h"
#include "foundation/install_directory_lock.h"
#include "foundation/preflight_error.h"
#include "foundation/sha256.h"
#include "foundation/value_rules.h"
#include "platform/path_text.h"

namespace installer {
namespace {

constexpr std::size_t kMaxEtagBytes = 1024;
// Must equal the number of members cacheIdentityObject sets. Adding one there without raising this
// count makes parseRecordFile refuse every newly written record.
constexpr std::size_t kIdentityMembers = 12;

// Parses a flat JSON object without raising. Records and identity texts are written by this
// program as one level of members, each a string or a number; a repeated member name (the
// library alone would silently keep the last one), a value nested deeper or any text that is not
// JSON gives none (a nested empty array or object gets through the parse, but fails every
// member's type check).
std::optional<nlohmann::json> parseFlatObject(std::string_view text) {
    struct Refused {};
    try {
        // The callback leaves by throwing the local type, so a refusal takes the same way out as
        // the library's own parse errors. Other exceptions, such as a failed allocation, still
        // reach the caller.
        nlohmann::json value = parseCheckedJson(text, 1, [](JsonRefusal) { throw Refused{}; });
        if (value.is_object()) {
            return value;
        }
    } catch (const Refused&) {
    } catch (const nlohmann::json::exception&) {
    }
    return std::nullopt;
}

// Gives null both for a missing member and for one of another type. The pointer refers into
// `object`, so it is usable only while that object lives and is not changed or moved from.
const std::string* stringMember(const nlohmann::json& object, const char* name) {
    const auto found = object.find(name);
    if (found == object.end() || !found->is_string()) {
        return nullptr;
    }
    return &found->get_ref<const std::string&>();
}

// A decimal index as this program writes it: digits only, no leading zero except "0" itself.
bool isIndexText(std::string_view text) {
    // Gives each index a single spelling: "0" and "12" pass, "" and "007" do not, so two record
    // files cannot stand for the same index. The number of digits is not limited.
    if (text.empty() || (text.size() > 1 && text.front() == '0')) {
        return false;
    }
    for (const char c : text) {
        if (c < '0' || c > '9') {
            return false;
        }
    }
    return true;
}

bool endsWith(std::string_view text, std::string_view tail) {
    // The size test must come first: with a 3-byte text and a 5-byte tail the unsigned subtraction
    // would wrap and substr would throw.
    return text.size() >= tail.size() && text.substr(text.size() - tail.size()) == tail;
}

// Turns the exception of validateVersion into a plain answer, so that a bad version in a record
// counts as a refused record and not as a failure of the caller.
bool isFullVersion(const std::string& version) {
    try {
        validateVersion(version, false);
        return true;
    } catch (const PreflightError&) {
        return false;
    }
}

}  // namespace

std::string cacheTargetHash(const std::filesystem::path& installDirectory) {
    return sha256Hex(directoryIdentity(installDirectory));
}

std::string cacheSnapshotHash(std::string_view manifestText) {
    return sha256Hex(manifestText);
}

std::string cacheEntryKey(std::string_view targetHash, std::string_view snapshotHash,
                          std::string_view platform, std::string_view arch) {
    // The line breaks keep neighbouring fields apart; without them "ab" + "c" and "a" + "bc" would
    // hash alike. The extra 3 bytes reserved are these separators: two 64-digit hashes, a 7-letter
    // platform and a 3-letter arch make 64 + 64 + 7 + 3 + 3 = 141 bytes.
    std::string text;
    text.reserve(targetHash.size() + snapshotHash.size() + platform.size() + arch.size() + 3);
    text.append(targetHash).append("\n");
    text.append(snapshotHash).append("\n");
    text.append(platform).append("\n");
    text.append(arch);
    return sha256Hex(text);
}

std::filesystem::path cacheEntryDirectory(const std::filesystem::path& cacheRoot,
                                          std::string_view key) {
    return cacheRoot / kCacheLayoutDirectory / key;
}

nlohmann::json cacheIdentityObject(const ManifestPackage& package, const ManifestFile& file,
                                   std::string_view version, std::string_view targetHash,
                                   std::string_view snapshotHash) {
    // The JSON object keeps its members sorted by name, so the order of these assignments does not
    // affect the text. Names and values do: any change to them makes identities already on disk
    // differ from newly built ones, and those cached files are no longer reused.
    nlohmann::json identity = nlohmann::json::object();
    identity["arch"] = package.arch;
    identity["bytes"] = file.bytes;
    identity["format"] = package.format;
    identity["name"] = file.name;
    identity["platform"] = package.platform;
    identity["role"] = file.role;
    // parseRecordFile accepts exactly this number, so the two places have to change together.
    identity["schema"] = 1;
    identity["sha256"] = file.sha256;
    identity["snapshot"] = std::string(snapshotHash);
    identity["target"] = std::string(targetHash);
    identity["url"] = file.url;
    identity["version"] = std::string(version);
    return identity;
}

std::string cacheIdentityText(const ManifestPackage& package, const ManifestFile& file,
                              std::string_view version, std::string_view targetHash,
                              std::string_view snapshotHash) {
    return compactJson(cacheIdentityObject(package, file, version, targetHash, snapshotHash));
}

std::string cacheRecordText(std::string_view etag, std::string_view identity,
                            std::string_view targetPathUtf8) {
    nlohmann::json record = nlohmann::json::object();
    record["etag"] = std::string(etag);
    // The identity goes in as a string, not as a nested object. That keeps the record flat enough
    // for parseFlatObject and returns the same bytes on reading, which the byte-for-byte
    // comparison relies on.
    record["identity"] = std::string(identity);
    record["target_path"] = std::string(targetPathUtf8);
    return compactJson(record);
}

bool isStrongEtag(std::string_view etag) {
    // The lower bound makes front and back valid on any input and stops a lone quotation mark from
    // serving as both ends. Two quotation marks with nothing between them pass.
    if (etag.size() < 2 || etag.size() > kMaxEtagBytes || etag.front() != '"' ||
        etag.back() != '"') {
        return false;
    }
    for (const char c : etag.substr(1, etag.size() - 2)) {
        // Where char is signed, a byte such as 0xC3 would be negative and fall below 0x21; the
        // conversion lets it pass as 195.
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x21 || byte == '"' || byte == 0x7F) {
            return false;
        }
    }
    return true;
}

std::optional<CacheRecord> readRecord(const std::filesystem::path& path) {
    // Runs before the file is opened, so a path that fails the check raises instead of looking
    // like a missing record.
    checkCacheMember(path);
    const std::optional<std::string> text = readSmallFile(path, kMaxCacheRecordBytes);
    if (!text) {
        return std::nullopt;
    }
    const std::optional<nlohmann::json> object = parseFlatObject(*text);
    // Together with the lookups below, the count rules out unknown members: two must be "etag" and
    // "identity", and a third must be "target_path" or the record is refused.
    if (!object || (object->size() != 2 && object->size() != 3)) {
        return std::nullopt;
    }
    const std::string* etag = stringMember(*object, "etag");
    const std::string* identity = stringMember(*object, "identity");
    if (etag == nullptr || identity == nullptr) {
        return std::nullopt;
    }
    CacheRecord record{*etag, *identity, std::nullopt};
    if (object->size() == 3) {
        const std::string* targetPath = stringMember(*object, "target_path");
        if (targetPath == nullptr) {
            return std::nullopt;
        }
        record.targetPath = *targetPath;
    }
    return record;
}

std::optional<ParsedCacheRecord> parseRecordFile(const std::filesystem::path& recordPath,
                                                 std::string_view entryKey) {
    // The name is judged before anything is read: "3.json" goes on with the stem "3", while
    // "03.json" and "3.json.bak" are refused unopened.
    const std::string stem = platform::utf8FromNativePath(recordPath.stem());
    if (platform::utf8FromNativePath(recordPath.extension()) != ".json" || !isIndexText(stem)) {
        return std::nullopt;
    }
    const std::optional<CacheRecord> record = readRecord(recordPath);
    if (!record) {
        return std::nullopt;
    }
    std::optional<nlohmann::json> identity = parseFlatObject(record->identity);
    // With repeated names already refused, twelve members plus the two lookups and ten string
    // lookups below prove that the set is exact, with nothing extra.
    if (!identity || identity->size() != kIdentityMembers) {
        return std::nullopt;
    }

    const auto schema = identity->find("schema");
    const auto bytes = identity->find("bytes");
    // The type tests are needed beside the comparison, since a schema of 1.0 would compare equal
    // to 1. The library stores a non-negative whole number as unsigned, so -5 and 5.0 both fail
    // for "bytes".
    if (schema == identity->end() || !schema->is_number_integer() || *schema != 1 ||
        bytes == identity->end() || !bytes->is_number_unsigned() ||
        bytes->get<std::uint64_t>() == 0) {
        return std::nullopt;
    }
    const std::string* arch = stringMember(*identity, "arch");
    const std::string* format = stringMember(*identity, "format");
    const std::string* name = stringMember(*identity, "name");
    const std::string* platform = stringMember(*identity, "platform");
    const std::string* role = stringMember(*identity, "role");
    const std::string* sha256 = stringMember(*identity, "sha256");
    const std::string* snapshot = stringMember(*identity, "snapshot");
    const std::string* target = stringMember(*identity, "target");
    const std::string* url = stringMember(*identity, "url");
    const std::string* version = stringMember(*identity, "version");
    if (arch == nullptr || format == nullptr || name == nullptr || platform == nullptr ||
        role == nullptr || sha256 == nullptr || snapshot == nullptr || target == nullptr ||
        url == nullptr || version == nullptr) {
        return std::nullopt;
    }
    // Recomputing the key ties the record to its directory: a well-formed record copied in from
    // another entry yields a different key and is refused.
    if (!isSha256Hex(*sha256) || !isFullVersion(*version) || !isSha256Hex(*target) ||
        !isSha256Hex(*snapshot) ||
        cacheEntryKey(*target, *snapshot, *platform, *arch) != entryKey) {
        return std::nullopt;
    }
    // The added slash demands the whole last segment: for the name "a.zip", a URL ending in
    // "/beta.zip" fails although its last five characters match.
    if (!isValidArtifactName(*name, *format, *role) || !endsWith(*url, "/" + *name)) {
        return std::nullopt;
    }

    ParsedCacheRecord parsed;
    parsed.target = *target;
    parsed.snapshot = *snapshot;
    parsed.index = stem;
    parsed.name = *name;
    parsed.etag = record->etag;
    if (record->targetPath) {
        const std::string& text = *record->targetPath;
        // Going through char8_t makes the path constructor read the bytes as UTF-8 and not in the
        // platform's narrow encoding.
        parsed.targetPath = std::filesystem::path(std::u8string(text.begin(), text.end()));
    }
    // Has to come after the copies above, because the string pointers refer into this object.
    parsed.identity = std::move(*identity);
    return parsed;
}

}  // namespace installer
