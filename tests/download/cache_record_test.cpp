/*
 * Pins down the text format of cache records with tables of accepted and refused inputs. The ETag
 * and identity tests call the text functions directly and touch no disk. The record-file test
 * takes a real entry's identity, alters one property per row, writes the result under a chosen
 * file name and parses it back with the entry's key. A record therefore has to pass on its file
 * name, its outer JSON, its identity members and the key derived from them.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "cache_test_fixture.h"
#include "download/cache_entry.h"
#include "download/cache_record.h"
#include "foundation/sha256.h"

namespace installer::cache_test {
namespace {

// The length limit counts the quotes: 1022 characters plus two quotes make 1024 bytes and pass,
// 1023 make 1025 and fail. The NUL row gives an explicit length of 5, because a plain literal
// would end at the NUL and test an unclosed tag instead.
TEST(CacheRecordTest, StrongEtagTable) {
    struct Case {
        std::string etag;
        bool strong;
    };
    const std::vector<Case> cases = {
        {"\"a\"", true},
        {"\"\"", true},  // two bytes: an empty opaque tag is still a strong validator
        {"\"abc-123/x\"", true},
        {"\"\xe4\xb8\x80\x80\"", true},  // bytes above 0x7F pass
        {"\"" + std::string(1022, 'x') + "\"", true},
        {"\"" + std::string(1023, 'x') + "\"", false},
        {"", false},
        {"\"", false},
        {"W/\"abc\"", false},
        {"abc", false},
        {"\"abc", false},
        {"\"a b\"", false},
        {"\"a\tb\"", false},
        {"\"a\"b\"", false},
        {"\"a\x7f\"", false},
        {std::string("\"a\0b\"", 5), false},
    };
    for (const Case& row : cases) {
        // PrintToString escapes control bytes and NUL, so a failing row stays readable in the
        // trace.
        SCOPED_TRACE(testing::PrintToString(row.etag));
        EXPECT_EQ(isStrongEtag(row.etag), row.strong);
    }
}

TEST(CacheRecordTest, IdentityTextEscapesOnlyWhatJsonRequires) {
    struct Case {
        std::string url;
        std::string serialized;
    };
    const std::vector<Case> cases = {
        {"a/b", "a/b"},
        {"q\"b\\s", "q\\\"b\\\\s"},
        {"\b\f\n\r\t", "\\b\\f\\n\\r\\t"},
        {std::string("\x00\x01\x1f", 3), "\\u0000\\u0001\\u001f"},
        {"\x7f", "\x7f"},
        {"\xe4\xbc\x81\xe4\xb8\x9a \xf0\x9f\x93\xb7", "\xe4\xbc\x81\xe4\xb8\x9a \xf0\x9f\x93\xb7"},
    };
    ManifestPackage package{"windows", "x64", "10.0.17763", "nsis", 1, 1, {}};
    for (const Case& row : cases) {
        SCOPED_TRACE(testing::PrintToString(row.url));
        const ManifestFile file{"a.exe", "installer", row.url, std::string(64, 'a'), 7};
        // The members come out in alphabetical order with no spaces, whatever order the arguments
        // have. The url is the one part that varies between rows.
        EXPECT_EQ(cacheIdentityText(package, file, "1.0.0", "t", "s"),
                  R"({"arch":"x64","bytes":7,"format":"nsis","name":"a.exe","platform":"windows",)"
                  R"("role":"installer","schema":1,"sha256":")" +
                      std::string(64, 'a') + R"(","snapshot":"s","target":"t","url":")" +
                      row.serialized + R"(","version":"1.0.0"})");
    }

    // Four kinds of malformed UTF-8: a byte that never occurs, a three-byte sequence cut after
    // two, an overlong slash and an encoded surrogate. None is replaced or dropped; both functions
    // throw instead.
    for (const std::string invalid : {"\xff", "\xe4\xbc", "\xc0\xaf", "\xed\xa0\x80"}) {
        SCOPED_TRACE(testing::PrintToString(invalid));
        const ManifestFile file{"a.exe", "installer", invalid, std::string(64, 'a'), 7};
        EXPECT_THROW(cacheIdentityText(package, file, "1.0.0", "t", "s"),
                     nlohmann::json::type_error);
        EXPECT_THROW(cacheRecordText(invalid, "{}", ""), nlohmann::json::type_error);
    }
}

using ParseRecordFileTest = CacheTest;

// Changing target or arch makes the key computed from the identity differ from the directory's, so
// the record is refused. A changed version passes with the same key, which shows that the key does
// not cover the version.
TEST_F(ParseRecordFileTest, AcceptsOnlyRecordsThisEntryDirectoryCouldHold) {
    const PreflightResult result = release();
    CacheEntry entry(result, 0);
    const fs::path records = entry.recordPath.parent_path();
    // A record lies at key/records/0.json, so the directory above records carries the key as its
    // name.
    const std::string key = records.parent_path().filename().string();
    const nlohmann::json identity = nlohmann::json::parse(entry.identity);

    // A record text for `file` whose identity is the entry's with `change` applied.
    const auto recordWith = [&](const std::function<void(nlohmann::json&)>& change) {
        // Works on a copy, so one row's change does not leak into the next.
        nlohmann::json changed = identity;
        change(changed);
        return cacheRecordText("\"e\"", changed.dump(), installDirectory.string());
    };
    const auto unchanged = [](nlohmann::json&) {};

    struct Case {
        const char* label;
        std::string file;
        std::string text;
        bool accepted;
    };
    const std::vector<Case> cases = {
        {"0.json", "0.json", recordWith(unchanged), true},
        {"10.json", "10.json", recordWith(unchanged), true},
        {"01.json", "01.json", recordWith(unchanged), false},
        {"a.json", "a.json", recordWith(unchanged), false},
        {"no stem", ".json", recordWith(unchanged), false},
        {"other extension", "0.JSON", recordWith(unchanged), false},
        {"signed stem", "+1.json", recordWith(unchanged), false},
        {"without target_path", "1.json",
         R"({"etag":"","identity":)" + nlohmann::json(entry.identity).dump() + "}", true},
        {"key of another target", "2.json",
         recordWith([](nlohmann::json& j) { j["target"] = std::string(64, 'b'); }), false},
        {"key of another arch", "2.json",
         recordWith([](nlohmann::json& j) { j["arch"] = "arm64"; }), false},
        {"schema 2", "2.json", recordWith([](nlohmann::json& j) { j["schema"] = 2; }), false},
        {"schema as text", "2.json", recordWith([](nlohmann::json& j) { j["schema"] = "1"; }),
         false},
        {"zero bytes", "2.json", recordWith([](nlohmann::json& j) { j["bytes"] = 0; }), false},
        {"negative bytes", "2.json", recordWith([](nlohmann::json& j) { j["bytes"] = -5; }), false},
        {"fractional bytes", "2.json", recordWith([](nlohmann::json& j) { j["bytes"] = 5.5; }),
         false},
        {"upper-case digest", "2.json",
         recordWith([](nlohmann::json& j) { j["sha256"] = std::string(64, 'A'); }), false},
        {"short version", "2.json", recordWith([](nlohmann::json& j) { j["version"] = "1.2"; }),
         false},
        {"prerelease version", "2.json",
         recordWith([](nlohmann::json& j) { j["version"] = "1.2.3-beta.1"; }), true},
        {"thirteenth member", "2.json", recordWith([](nlohmann::json& j) { j["extra"] = 1; }),
         false},
        {"member missing", "2.json", recordWith([](nlohmann::json& j) { j.erase("url"); }), false},
        {"name of another role", "2.json",
         recordWith([](nlohmann::json& j) { j["role"] = "data"; }), false},
        {"reserved name", "2.json", recordWith([](nlohmann::json& j) {
             // The url changes along with the name, so the row fails for the reserved device name
             // and not for a mismatch between the two.
             j["name"] = "con.exe";
             j["url"] = "https://x.test/con.exe";
         }),
         false},
        {"url of another file", "2.json",
         recordWith([](nlohmann::json& j) { j["url"] = "https://x.test/other.exe"; }), false},
        {"url ending in the name without a slash", "2.json", recordWith([](nlohmann::json& j) {
             // Still ends in the file's name, but the character before it is x and not a slash, so
             // a bare suffix comparison would accept it.
             j["url"] = "https://x.test/xVantrell-Setup-1.2.3.exe";
         }),
         false},
        {"identity not an object", "2.json", cacheRecordText("", "[1]", ""), false},
        {"identity not JSON", "2.json", cacheRecordText("", "{", ""), false},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.label);
        // Leaves the row's own file as the sole record; writeFile then recreates the directory.
        fs::remove_all(records);
        writeFile(records / row.file, row.text);
        const std::optional<ParsedCacheRecord> parsed = parseRecordFile(records / row.file, key);
        ASSERT_EQ(parsed.has_value(), row.accepted);
        if (parsed) {
            EXPECT_EQ(parsed->index, fs::path(row.file).stem().string());
            EXPECT_EQ(parsed->name, "Vantrell-Setup-1.2.3.exe");
            EXPECT_EQ(parsed->target, identity["target"]);
            EXPECT_EQ(parsed->snapshot, identity["snapshot"]);
        }
    }

    fs::remove_all(records);
    writeFile(records / "0.json", recordWith(unchanged));
    const std::optional<ParsedCacheRecord> parsed = parseRecordFile(records / "0.json", key);
    ASSERT_TRUE(parsed);
    EXPECT_EQ(parsed->etag, "\"e\"");
    EXPECT_EQ(parsed->targetPath, installDirectory);
    EXPECT_EQ(parsed->identity, identity);
    // The same valid file is refused once the caller expects another key.
    EXPECT_FALSE(parseRecordFile(records / "0.json", std::string(64, 'c')));
}

}  // namespace
}  // namespace installer::cache_test
