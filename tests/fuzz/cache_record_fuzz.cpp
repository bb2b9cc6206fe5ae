// Feeds arbitrary bytes to the cache record reader as a record file "0.json" in an entry
// directory whose name is the key of the seed corpus's identity. Property: the reader gives no
// record, or a record whose every field holds what the record rules promise. Nothing may escape:
// the file is a plain regular file, so not even a PreflightError is acceptable.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <system_error>

#include "download/cache_record.h"
#include "foundation/value_rules.h"

namespace {

namespace fs = std::filesystem;

// The identity in the corpus uses target "a"×64, snapshot "b"×64, windows, x64.
const std::string& entryKey() {
    static const std::string key =
        installer::cacheEntryKey(std::string(64, 'a'), std::string(64, 'b'), "windows", "x64");
    return key;
}

const fs::path& recordPath() {
    static const fs::path path = [] {
        std::string pattern = (fs::temp_directory_path() / "cache-record-fuzz-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) {
            std::abort();
        }
        static const fs::path root = pattern;
        std::atexit([] {
            std::error_code ignored;
            fs::remove_all(root, ignored);
        });
        const fs::path directory = root / entryKey();
        fs::create_directories(directory);
        return directory / "0.json";
    }();
    return path;
}

void require(bool condition) {
    if (!condition) {
        std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    {
        std::ofstream out(recordPath(), std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
        require(out.good());
    }

    const std::optional<installer::CacheRecord> record = installer::readRecord(recordPath());
    require(!record || size <= installer::kMaxCacheRecordBytes);

    const std::optional<installer::ParsedCacheRecord> parsed =
        installer::parseRecordFile(recordPath(), entryKey());
    if (!parsed) {
        return 0;
    }
    require(record.has_value());
    require(parsed->index == "0" && parsed->etag == record->etag);
    require(installer::isSha256Hex(parsed->target) && installer::isSha256Hex(parsed->snapshot));
    const nlohmann::json& identity = parsed->identity;
    require(identity.is_object() && identity.size() == 12);
    require(identity.at("schema") == 1 && identity.at("bytes").is_number_unsigned() &&
            identity.at("bytes").get<std::uint64_t>() != 0);
    require(installer::isSha256Hex(identity.at("sha256").get<std::string>()));
    require(installer::cacheEntryKey(parsed->target, parsed->snapshot,
                                     identity.at("platform").get<std::string>(),
                                     identity.at("arch").get<std::string>()) == entryKey());
    require(installer::isValidArtifactName(parsed->name, identity.at("format").get<std::string>(),
                                           identity.at("role").get<std::string>()));
    const std::string url = identity.at("url").get<std::string>();
    require(url.size() > parsed->name.size() &&
            url.substr(url.size() - parsed->name.size() - 1) == "/" + parsed->name);
    return 0;
}
