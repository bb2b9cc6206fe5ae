/*
 * Tests parseManifest, which turns JSON text into a ReleaseManifest or throws PreflightError, and
 * the steps that judge a host or version afterwards: checkOsBaseline, checkChannel and
 * selectPackage. Parser cases typically take the good document from validManifest(), change it and
 * serialise it again, so that the parser works on text. Refusals are caught by parseFailure or
 * failureOf and compared by code, message and retry flag. Because the message carries the reason,
 * the tests also fix which check comes first when two would fail. Many cases search the text of
 * validManifest() or index its packages by position, so a change there reaches far.
 */
#include "preflight/release_manifest.h"

#include <gtest/gtest.h>

#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "foundation/preflight_error.h"

namespace installer {
namespace {

using nlohmann::json;

constexpr const char* kProduct = "kestrin-vantrell";
// 64 lower-case hex digits, the length of a SHA-256 in hex. The values differ so that a digest
// read from the wrong artifact would show up.
const std::string kDigestA(64, 'a');
const std::string kDigestB(64, 'b');
const std::string kDigestC(64, 'c');

// Puts the name into the URL unchanged, next to the fixed version 1.2.0. A case that changes the
// name through this helper keeps a matching URL, while one that changes the manifest's version
// must rewrite the URLs as well.
json artifact(const std::string& name, const std::string& role, const std::string& digest,
              std::uint64_t bytes) {
    return {{"name", name},
            {"role", role},
            {"url", "https://cdn.vantrell.example/releases/1.2.0/" + name},
            {"bytes", bytes},
            {"sha256", digest}};
}

// A complete manifest with a Windows package (installer plus data) and a macOS package.
json validManifest() {
    // nlohmann::json makes an object of a brace list whose elements are all pairs starting with a
    // string, and an array of any other. That is why "packages" and "files", whose elements are
    // objects, come out as arrays. The windows package must stay at index 0 and the macOS one at
    // index 1, because the cases below address them by position.
    return {
        {"schema_version", 1},
        {"product", kProduct},
        {"version", "1.2.0"},
        {"minimum_installer_version", "0.4.0"},
        {"packages",
         {{{"platform", "windows"},
           {"arch", "x64"},
           {"minimum_os_version", "10.0.17763"},
           {"format", "nsis"},
           {"installed_bytes", 500000000},
           {"staging_bytes", 900000000},
           {"files",
            {artifact("Setup.exe", "installer", kDigestA, 1048576),
             artifact("data-1.7z", "data", kDigestB, 2097152)}}},
          {{"platform", "macos"},
           {"arch", "arm64"},
           {"minimum_os_version", "13.3"},
           {"format", "dmg"},
           {"installed_bytes", 400000000},
           {"staging_bytes", 400000000},
           {"files", {artifact("Vantrell.dmg", "image", kDigestC, 3145728)}}}}},
    };
}

// Returns a copy of the error, or no value when the body is accepted. An exception of another type
// is not caught here, so it fails the test instead of passing for a refusal.
std::optional<PreflightError> parseFailure(const std::string& body, bool testMode = false) {
    try {
        parseManifest(body, testMode, kProduct);
    } catch (const PreflightError& error) {
        return error;
    }
    return std::nullopt;
}

// Gives a reference into the caller's document, so assigning through it edits that document. Fetch
// it again after adding to "packages", since growth can move the elements.
json& windowsPackage(json& manifest) {
    return manifest["packages"][0];
}
json& installerArtifact(json& manifest) {
    return manifest["packages"][0]["files"][0];
}

// nestedArrays(2) is "[[1]]". With the top-level value at depth 0, the 1 sits at the depth given:
// nestedArrays(16) just fits the limit, nestedArrays(17) is one too deep. As the value of a
// top-level field everything moves down by one, so 16 arrays are already too many there.
std::string nestedArrays(int depth) {
    return std::string(static_cast<std::size_t>(depth), '[') + "1" +
           std::string(static_cast<std::size_t>(depth), ']');
}

// Each row must fail with the code manifest-invalid, the common prefix followed by the row's
// reason, and no retry. The reasons are compared in full, so rewording a message in the parser
// means changing it here too.
TEST(ParseManifest, RefusesBadManifestsWithTheirReason) {
    struct Case {
        const char* label;
        // Called once, when the loop reaches the row. Rows made by edit() build their manifest at
        // that point, while the bodies given to raw() are complete as soon as the table is.
        std::function<std::string()> document;
        const char* reason;
    };
    // Each row edits a valid manifest (or writes the body outright) so that exactly one rule
    // fails.
    const auto edit = [](std::function<void(json&)> change) {
        // Starts from a fresh validManifest() on each call, so no row sees another row's change.
        // The function is captured by value because edit's own parameter is gone by the time the
        // loop runs it.
        return [change] {
            json manifest = validManifest();
            change(manifest);
            return manifest.dump();
        };
    };
    // For text that a json value cannot hold or dump, such as syntax errors, duplicate keys and
    // broken UTF-8.
    const auto raw = [](std::string body) { return [body] { return body; }; };
    // Base for the rows that work on text. Padding it with kMaxManifestBytes + 1 - valid.size()
    // spaces keeps it well-formed JSON but makes it one byte too long, so size is the one thing
    // left to refuse. The subtraction is unsigned and relies on the document being smaller than
    // the limit.
    const std::string valid = validManifest().dump();
    const Case cases[] = {
        // Size and syntax.
        {"empty body", raw(""), "空清单或清单超过 1 MiB"},
        {"one byte over", raw(valid + std::string(kMaxManifestBytes + 1 - valid.size(), ' ')),
         "空清单或清单超过 1 MiB"},
        {"truncated", raw(valid.substr(0, valid.size() - 1)), "JSON 语法、UTF-8 或字段类型错误"},
        {"trailing comma", raw("{\"a\":1,}"), "JSON 语法、UTF-8 或字段类型错误"},
        {"comment", raw("/* feed */" + valid), "JSON 语法、UTF-8 或字段类型错误"},
        {"trailing garbage", raw(valid + "x"), "JSON 语法、UTF-8 或字段类型错误"},
        {"two documents", raw(valid + valid), "JSON 语法、UTF-8 或字段类型错误"},
        {"invalid UTF-8", raw("{\"product\":\"\xC3\x28\"}"), "JSON 语法、UTF-8 或字段类型错误"},
        {"UTF-16 byte-order mark", raw("\xFF\xFE{}"), "JSON 语法、UTF-8 或字段类型错误"},
        {"NaN literal", raw("{\"schema_version\":NaN}"), "JSON 语法、UTF-8 或字段类型错误"},
        // Depth and duplicate keys, checked while parsing.
        {"duplicate key", raw("{\"a\":1,\"a\":2}"), "重复字段"},
        {"duplicate escaped key", raw("{\"a\":1,\"\\u0061\":2}"), "重复字段"},
        {"duplicate key deep inside", raw([&] {
             // A json object holds a key once, so the duplicate has to be written into the dumped
             // text. The repeated field has the same value and is still refused.
             json manifest = validManifest();
             std::string body = manifest.dump();
             // Matches because dump() without an indent writes no spaces, and because keys are
             // sorted, which puts "name" and thus a comma after "bytes". The opening quote keeps
             // it from matching "installed_bytes". Should the text ever be missing, find gives
             // npos and replace throws, so the row cannot quietly test an unchanged document.
             const std::string from = "\"bytes\":1048576,";
             body.replace(body.find(from), from.size(), from + from);
             return body;
         }()),
         "重复字段"},
        {"duplicate key before a syntax error", raw("{\"a\":1,\"a\":2,}"), "重复字段"},
        {"syntax error before a duplicate key", raw("{\"a\":1,,\"a\":2}"),
         "JSON 语法、UTF-8 或字段类型错误"},
        {"seventeen nested arrays", raw(nestedArrays(17)), "嵌套层级过深"},
        {"sixteen nested arrays", raw(nestedArrays(16)), "字段缺失或存在未知字段"},
        {"deep nesting inside a field",
         edit([](json& m) { m["product"] = json::parse(nestedArrays(16)); }), "嵌套层级过深"},
        // Top-level keys.
        {"top-level array", raw("[]"), "字段缺失或存在未知字段"},
        {"top-level string", raw("\"manifest\""), "字段缺失或存在未知字段"},
        {"sixth key", edit([](json& m) { m["channel"] = "stable"; }), "字段缺失或存在未知字段"},
        {"key missing", edit([](json& m) { m.erase("version"); }), "字段缺失或存在未知字段"},
        {"packages replaced", edit([](json& m) {
             // Swapping one key for another keeps the number of keys at five. The expected reason
             // then names the missing key, whereas the rows above with six or four keys get the
             // general one.
             m.erase("packages");
             m["package"] = json::array();
         }),
         "缺少字段 packages"},
        {"schema replaced", edit([](json& m) {
             m.erase("schema_version");
             m["schema"] = 1;
         }),
         "缺少字段 schema_version"},
        // Schema and product.
        {"schema 1.0", edit([](json& m) { m["schema_version"] = 1.0; }), "协议或产品不匹配"},
        {"schema 2", edit([](json& m) { m["schema_version"] = 2; }), "协议或产品不匹配"},
        {"schema -1", edit([](json& m) { m["schema_version"] = -1; }), "协议或产品不匹配"},
        {"schema as text", edit([](json& m) { m["schema_version"] = "1"; }), "协议或产品不匹配"},
        {"other product", edit([](json& m) { m["product"] = "kestrin-other"; }),
         "协议或产品不匹配"},
        {"product not text", edit([](json& m) { m["product"] = 7; }), "product 必须为字符串"},
        {"schema checked before product", edit([](json& m) {
             // A product of 7 alone is refused for its type, as in the row above, so the reason
             // expected here shows that the schema is judged first.
             m["schema_version"] = 2;
             m["product"] = 7;
         }),
         "协议或产品不匹配"},
        // Versions.
        {"version not text", edit([](json& m) { m["version"] = 1.2; }), "version 必须为字符串"},
        {"minimum installer version not text",
         edit([](json& m) { m["minimum_installer_version"] = nullptr; }),
         "minimum_installer_version 必须为字符串"},
        {"short version", edit([](json& m) { m["version"] = "1.2"; }), "版本号格式错误"},
        {"release candidate", edit([](json& m) { m["version"] = "1.2.0-rc.1"; }),
         "预发布版本格式错误"},
        {"minimum installer 1.0", edit([](json& m) { m["minimum_installer_version"] = "1.0"; }),
         "版本号格式错误"},
        {"minimum installer prerelease",
         edit([](json& m) { m["minimum_installer_version"] = "1.0.0-beta.1"; }),
         "最低安装器版本必须为三段数字"},
        // Packages.
        {"no packages", edit([](json& m) { m["packages"] = json::array(); }), "包列表为空"},
        {"packages not a list", edit([](json& m) { m["packages"] = json::object(); }),
         "包列表为空"},
        {"package not an object", edit([](json& m) { m["packages"][1] = "macos"; }),
         "字段缺失或存在未知字段"},
        {"package extra key", edit([](json& m) { windowsPackage(m)["channel"] = "stable"; }),
         "字段缺失或存在未知字段"},
        {"package key replaced", edit([](json& m) {
             // Same idea as at the top level: the package still has seven keys, so the reason
             // names the one that is missing.
             windowsPackage(m).erase("files");
             windowsPackage(m)["file"] = json::array();
         }),
         "缺少字段 files"},
        {"platform not text", edit([](json& m) { windowsPackage(m)["platform"] = 1; }),
         "platform 必须为字符串"},
        {"arch checked before format", edit([](json& m) {
             // Both fields have the wrong type, and the one reported is arch.
             windowsPackage(m)["format"] = 1;
             windowsPackage(m)["arch"] = 1;
         }),
         "arch 必须为字符串"},
        {"linux", edit([](json& m) { windowsPackage(m)["platform"] = "linux"; }),
         "不支持的平台组合"},
        {"windows arm64", edit([](json& m) { windowsPackage(m)["arch"] = "arm64"; }),
         "不支持的平台组合"},
        {"upper-case platform", edit([](json& m) { windowsPackage(m)["platform"] = "Windows"; }),
         "不支持的平台组合"},
        {"platform twice", edit([](json& m) { m["packages"].push_back(windowsPackage(m)); }),
         "重复平台组合"},
        {"minimum os not a version",
         edit([](json& m) { windowsPackage(m)["minimum_os_version"] = "10"; }), "版本号格式错误"},
        {"minimum os prerelease",
         edit([](json& m) { m["packages"][1]["minimum_os_version"] = "13.3-beta.1"; }),
         "预发布版本格式错误"},
        {"windows below baseline",
         edit([](json& m) { windowsPackage(m)["minimum_os_version"] = "10.0.17134"; }),
         "系统基线或包格式错误"},
        {"windows short form below baseline",
         edit([](json& m) { windowsPackage(m)["minimum_os_version"] = "10.0"; }),
         "系统基线或包格式错误"},
        {"macos below baseline",
         edit([](json& m) { m["packages"][1]["minimum_os_version"] = "13.2.9"; }),
         "系统基线或包格式错误"},
        {"windows dmg", edit([](json& m) { windowsPackage(m)["format"] = "dmg"; }),
         "系统基线或包格式错误"},
        {"macos nsis", edit([](json& m) { m["packages"][1]["format"] = "nsis"; }),
         "系统基线或包格式错误"},
        {"installed bytes 0", edit([](json& m) { windowsPackage(m)["installed_bytes"] = 0; }),
         "installed_bytes 越界"},
        {"installed bytes 2^53",
         edit([](json& m) { windowsPackage(m)["installed_bytes"] = 9007199254740992ull; }),
         "installed_bytes 越界"},
        {"installed bytes -1", edit([](json& m) { windowsPackage(m)["installed_bytes"] = -1; }),
         "installed_bytes 必须为正整数字节数"},
        {"installed bytes 1.5", edit([](json& m) { windowsPackage(m)["installed_bytes"] = 1.5; }),
         "installed_bytes 必须为正整数字节数"},
        {"installed bytes as text",
         edit([](json& m) { windowsPackage(m)["installed_bytes"] = "12"; }),
         "installed_bytes 必须为正整数字节数"},
        {"installed bytes beyond 64 bits", raw([&] {
             // The number is above 2^64 - 1 (18446744073709551615), so nlohmann::json reads it as
             // floating point and it fails as a non-integer. 2^53 in the row further up still fits
             // an integer and is refused as out of range instead. No C++ integer can carry the
             // larger value into edit(), hence the change to the text.
             std::string body = valid;
             const std::string from = "\"installed_bytes\":500000000";
             body.replace(body.find(from), from.size(), "\"installed_bytes\":99999999999999999999");
             return body;
         }()),
         "installed_bytes 必须为正整数字节数"},
        {"staging bytes 0", edit([](json& m) { windowsPackage(m)["staging_bytes"] = 0; }),
         "staging_bytes 越界"},
        {"no files", edit([](json& m) { windowsPackage(m)["files"] = json::array(); }),
         "制品列表为空"},
        {"files not a list", edit([](json& m) { windowsPackage(m)["files"] = "setup.exe"; }),
         "制品列表为空"},
        // Artifacts.
        {"artifact extra key", edit([](json& m) { installerArtifact(m)["size"] = 1; }),
         "字段缺失或存在未知字段"},
        {"artifact key replaced", edit([](json& m) {
             // The count stays at five keys here as well, so the reason can name sha256.
             installerArtifact(m).erase("sha256");
             installerArtifact(m)["sha"] = kDigestA;
         }),
         "缺少字段 sha256"},
        {"name not text", edit([](json& m) { installerArtifact(m)["name"] = 1; }),
         "name 必须为字符串"},
        {"sha256 not text", edit([](json& m) { installerArtifact(m)["sha256"] = 1; }),
         "sha256 必须为字符串"},
        {"strings checked before bytes", edit([](json& m) {
             // Sorted keys put "bytes" ahead of "url" in the text, yet url is reported. The order
             // of checks therefore does not follow the order of the document.
             installerArtifact(m)["bytes"] = "1";
             installerArtifact(m)["url"] = 1;
         }),
         "url 必须为字符串"},
        {"bytes as text", edit([](json& m) { installerArtifact(m)["bytes"] = "1"; }),
         "bytes 必须为正整数字节数"},
        {"bytes 0", edit([](json& m) { installerArtifact(m)["bytes"] = 0; }), "bytes 越界"},
        {"installer role on data",
         edit([](json& m) { windowsPackage(m)["files"][1]["role"] = "installer"; }),
         "制品文件名、角色或扩展名无效，或名称重复"},
        {"image role in nsis", edit([](json& m) { installerArtifact(m)["role"] = "image"; }),
         "制品文件名、角色或扩展名无效，或名称重复"},
        {"reserved name", edit([](json& m) {
             // Replaces the whole artifact so that the URL matches the new name and the name
             // itself is what fails: Windows reserves CON even with an extension.
             installerArtifact(m) = artifact("con.exe", "installer", kDigestA, 10);
         }),
         "制品文件名、角色或扩展名无效，或名称重复"},
        {"same name in other case", edit([](json& m) {
             // Differs from the data-1.7z already in the package by case alone. On a
             // case-insensitive file system, the usual setup on Windows, the two would be one
             // file.
             windowsPackage(m)["files"].push_back(artifact("Data-1.7Z", "data", kDigestC, 10));
         }),
         "制品文件名、角色或扩展名无效，或名称重复"},
        {"upper-case digest",
         edit([](json& m) { installerArtifact(m)["sha256"] = std::string(64, 'A'); }),
         "SHA-256 无效"},
        {"short digest",
         edit([](json& m) { installerArtifact(m)["sha256"] = std::string(63, 'a'); }),
         "SHA-256 无效"},
        {"plain http", edit([](json& m) {
             installerArtifact(m)["url"] = "http://cdn.vantrell.example/releases/1.2.0/Setup.exe";
         }),
         "URL 必须使用 HTTPS"},
        {"url with fragment", edit([](json& m) {
             // Version and file name are right, so the fragment is what gets this refused.
             installerArtifact(m)["url"] =
                 "https://cdn.vantrell.example/releases/1.2.0/Setup.exe#x";
         }),
         "URL 必须为无凭据、无片段的绝对地址"},
        {"url with space", edit([](json& m) {
             installerArtifact(m)["url"] = "https://cdn.vantrell.example/releases/1.2.0/ Setup.exe";
         }),
         "URL 含无效字符"},
        // Immutable paths: this version and this file name, nothing that could move.
        {"other version", edit([](json& m) {
             // A well-formed URL of a neighbouring release: the version in the path has to be the
             // manifest's own.
             installerArtifact(m)["url"] = "https://cdn.vantrell.example/releases/1.2.1/Setup.exe";
         }),
         "制品 URL 不是对应版本及文件的不可变路径"},
        {"version only as prefix", edit([](json& m) {
             // "11.2.0" contains "1.2.0", so a plain substring search would accept this. The
             // version has to be a whole path segment.
             installerArtifact(m)["url"] = "https://cdn.vantrell.example/releases/11.2.0/Setup.exe";
         }),
         "制品 URL 不是对应版本及文件的不可变路径"},
        {"version only in host", edit([](json& m) {
             // The version appears in the host name but not in the path /x/Setup.exe, and the path
             // is what counts.
             installerArtifact(m)["url"] = "https://1.2.0.vantrell.example/x/Setup.exe";
         }),
         "制品 URL 不是对应版本及文件的不可变路径"},
        {"other file", edit([](json& m) {
             installerArtifact(m)["url"] = "https://cdn.vantrell.example/releases/1.2.0/other.exe";
         }),
         "制品 URL 不是对应版本及文件的不可变路径"},
        {"name in other case", edit([](json& m) {
             // The URL is compared with case, unlike the duplicate check on names, because a
             // server may treat the two spellings as different files.
             installerArtifact(m)["url"] = "https://cdn.vantrell.example/releases/1.2.0/setup.exe";
         }),
         "制品 URL 不是对应版本及文件的不可变路径"},
        {"name only as suffix", edit([](json& m) {
             // "MySetup.exe" ends in "Setup.exe", so an ends-with test on the whole URL would let
             // it through. The last segment must equal the name.
             installerArtifact(m)["url"] =
                 "https://cdn.vantrell.example/releases/1.2.0/MySetup.exe";
         }),
         "制品 URL 不是对应版本及文件的不可变路径"},
        {"parent segment", edit([](json& m) {
             // Resolved, this is /releases/Setup.exe, which has lost the version although the raw
             // text contains it.
             installerArtifact(m)["url"] =
                 "https://cdn.vantrell.example/releases/1.2.0/../Setup.exe";
         }),
         "制品 URL 不是对应版本及文件的不可变路径"},
        {"parent segment that resolves into the version", edit([](json& m) {
             // Resolves to /releases/1.2.0/Setup.exe, the very path that is accepted when written
             // directly. It is still refused, so the check must see the path as written and not
             // just the form a URL parser has normalised.
             installerArtifact(m)["url"] =
                 "https://cdn.vantrell.example/releases/1.2.0/latest/../Setup.exe";
         }),
         "制品 URL 不是对应版本及文件的不可变路径"},
        {"current segment", edit([](json& m) {
             installerArtifact(m)["url"] =
                 "https://cdn.vantrell.example/releases/1.2.0/./Setup.exe";
         }),
         "制品 URL 不是对应版本及文件的不可变路径"},
        {"trailing parent segment", edit([](json& m) {
             // The last written segment is "..", and resolving it leaves a path ending in
             // "Setup.exe/", so neither form ends in the file name.
             installerArtifact(m)["url"] =
                 "https://cdn.vantrell.example/releases/1.2.0/Setup.exe/x/..";
         }),
         "制品 URL 不是对应版本及文件的不可变路径"},
        {"query", edit([](json& m) {
             // A server can answer differently for each query, so a path with one does not name a
             // single fixed file.
             installerArtifact(m)["url"] =
                 "https://cdn.vantrell.example/releases/1.2.0/Setup.exe?v=2";
         }),
         "制品 URL 不是对应版本及文件的不可变路径"},
        {"empty query", edit([](json& m) {
             // The query is present but has no characters. Testing the query text for emptiness
             // would miss it; the question mark itself has to count.
             installerArtifact(m)["url"] = "https://cdn.vantrell.example/releases/1.2.0/Setup.exe?";
         }),
         "制品 URL 不是对应版本及文件的不可变路径"},
        {"percent escape", edit([](json& m) {
             // %75 is the escape for "u", so decoding gives Setup.exe. Escapes are refused even
             // when they decode to the right name.
             installerArtifact(m)["url"] =
                 "https://cdn.vantrell.example/releases/1.2.0/Set%75p.exe";
         }),
         "制品 URL 不是对应版本及文件的不可变路径"},
        {"character the parser escapes", edit([](json& m) {
             // Extra segments between version and name are allowed, as the port case in
             // AcceptsTheEdgesOfEveryRule shows, so the ^ alone makes this row fail.
             installerArtifact(m)["url"] =
                 "https://cdn.vantrell.example/releases/1.2.0/a^/Setup.exe";
         }),
         "制品 URL 不是对应版本及文件的不可变路径"},
        // The one main program per package.
        {"two installers", edit([](json& m) {
             // The added artifact is valid by itself. The rule concerns the package as a whole:
             // exactly one file with the installer role, so two fail here and none fails in the
             // next row.
             windowsPackage(m)["files"].push_back(
                 artifact("Repair.exe", "installer", kDigestC, 10));
         }),
         "安装主体必须唯一"},
        {"no installer", edit([](json& m) { windowsPackage(m)["files"].erase(0); }),
         "安装主体必须唯一"},
        {"two images", edit([](json& m) {
             // In a dmg package the image role takes the installer's place, with the same limit of
             // one.
             m["packages"][1]["files"].push_back(artifact("Extra.dmg", "image", kDigestA, 10));
         }),
         "安装主体必须唯一"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const auto error = parseFailure(c.document());
        // ASSERT rather than EXPECT because the lines below dereference error. An accepted row
        // therefore ends the whole test, and the rows after it do not run.
        ASSERT_TRUE(error.has_value()) << "accepted";
        EXPECT_EQ(error->code, "manifest-invalid");
        EXPECT_EQ(std::string(error->what()), std::string("版本清单无效：") + c.reason);
        EXPECT_FALSE(error->retryable);
    }
}

// Packages and files must keep their array order, since selectPackage and the tests below depend
// on positions. Object keys carry no order, as dump() sorts them.
TEST(ParseManifest, ReadsEveryFieldInDocumentOrder) {
    // The indent of 2 adds line breaks and spaces between tokens, which the compact dumps
    // elsewhere do not contain.
    const std::string body = validManifest().dump(2);
    const ReleaseManifest manifest = parseManifest(body, false, kProduct);
    EXPECT_EQ(manifest.version, "1.2.0");
    EXPECT_EQ(manifest.minimum_installer_version, "0.4.0");
    EXPECT_EQ(manifest.product, kProduct);
    // Stops the test here if the count is wrong, before packages[0] and packages[1] are read.
    ASSERT_EQ(manifest.packages.size(), 2u);

    const ManifestPackage& windows = manifest.packages[0];
    EXPECT_EQ(windows.platform, "windows");
    EXPECT_EQ(windows.arch, "x64");
    EXPECT_EQ(windows.minimum_os_version, "10.0.17763");
    EXPECT_EQ(windows.format, "nsis");
    EXPECT_EQ(windows.installed_bytes, 500000000u);
    EXPECT_EQ(windows.staging_bytes, 900000000u);
    ASSERT_EQ(windows.files.size(), 2u);
    EXPECT_EQ(windows.files[0].name, "Setup.exe");
    EXPECT_EQ(windows.files[0].role, "installer");
    EXPECT_EQ(windows.files[0].url, "https://cdn.vantrell.example/releases/1.2.0/Setup.exe");
    EXPECT_EQ(windows.files[0].sha256, kDigestA);
    EXPECT_EQ(windows.files[0].bytes, 1048576u);
    EXPECT_EQ(windows.files[1].name, "data-1.7z");
    EXPECT_EQ(windows.files[1].role, "data");

    EXPECT_EQ(manifest.packages[1].platform, "macos");
    ASSERT_EQ(manifest.packages[1].files.size(), 1u);
    EXPECT_EQ(manifest.packages[1].files[0].name, "Vantrell.dmg");
}

// Counterpart to the refusal table, with values on the accepted side of the limits. Each change
// must leave the document valid as a whole, so a case may have to touch several fields.
TEST(ParseManifest, AcceptsTheEdgesOfEveryRule) {
    struct Case {
        const char* label;
        std::function<void(json&)> change;
    };
    const Case cases[] = {
        {"prerelease version",
         [](json& m) {
             // The URL check compares against the manifest's full version, prerelease part
             // included, so each URL has to move from 1.2.0 to 1.2.0-beta.3 along with it.
             m["version"] = "1.2.0-beta.3";
             for (json& package : m["packages"]) {
                 for (json& file : package["files"]) {
                     file["url"] = "https://cdn.vantrell.example/releases/1.2.0-beta.3/" +
                                   file["name"].get<std::string>();
                 }
             }
         }},
        {"later system baselines",
         [](json& m) {
             windowsPackage(m)["minimum_os_version"] = "10.0.22000";
             m["packages"][1]["minimum_os_version"] = "14.1";
         }},
        {"largest byte counts",
         [](json& m) {
             // 2^53 - 1, one below the 2^53 refused in the table above. It applies to package
             // sizes and artifact sizes alike.
             windowsPackage(m)["installed_bytes"] = 9007199254740991ull;
             installerArtifact(m)["bytes"] = 9007199254740991ull;
         }},
        {"only a windows package with many data files",
         [](json& m) {
             // Removing index 1 leaves the windows package at index 0, so windowsPackage() still
             // finds it. The loop adds data-2 to data-9, which makes ten files in the package.
             m["packages"].erase(1);
             for (int i = 2; i < 10; ++i) {
                 windowsPackage(m)["files"].push_back(
                     artifact("data-" + std::to_string(i) + ".7z", "data", kDigestC, 10));
             }
         }},
        {"windows package with the installer alone",
         [](json& m) { windowsPackage(m)["files"].erase(1); }},
        {"same file name in two packages",
         [](json& m) {
             // The windows package now holds Setup.exe and Setup.7z, the macOS one Setup.dmg.
             // Names that share a stem but differ in extension are not duplicates.
             m["packages"][1]["files"][0] = artifact("Setup.dmg", "image", kDigestC, 10);
             windowsPackage(m)["files"][1] = artifact("Setup.7z", "data", kDigestB, 10);
         }},
        {"version anywhere in the path, port given",
         [](json& m) {
             // The version need not follow a particular folder, and further segments may stand
             // between it and the file name.
             installerArtifact(m)["url"] =
                 "https://cdn.vantrell.example:8443/1.2.0/builds/x64/Setup.exe";
         }},
        {"both macos architectures",
         [](json& m) {
             // A deep copy, so changing arch leaves the arm64 package alone. Both packages now
             // list Vantrell.dmg, which is fine because file names have to be unique within a
             // package, not across the manifest.
             json intel = m["packages"][1];
             intel["arch"] = "x86_64";
             m["packages"].push_back(intel);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        json manifest = validManifest();
        c.change(manifest);
        const auto error = parseFailure(manifest.dump());
        // The streamed part is evaluated when the expectation fails, which is exactly when error
        // holds a value to dereference.
        EXPECT_FALSE(error.has_value()) << error->what();
    }
}

TEST(ParseManifest, SizeAndEncodingLimits) {
    const std::string valid = validManifest().dump();
    // Exactly 1 MiB, padded with insignificant whitespace.
    const std::string full = valid + std::string(kMaxManifestBytes - valid.size(), '\n');
    ASSERT_EQ(full.size(), kMaxManifestBytes);
    EXPECT_EQ(parseManifest(full, false, kProduct).version, "1.2.0");
    // A UTF-8 byte-order mark is the only one allowed.
    EXPECT_EQ(parseManifest("\xEF\xBB\xBF" + valid, false, kProduct).version, "1.2.0");
    // Non-ASCII text in a string is fine as long as it is UTF-8; the product must still match.
    json other = validManifest();
    // The reason below is the product mismatch and not the syntax one, which shows that the text
    // itself was decoded without complaint.
    other["product"] = "凯斯特林";
    const auto error = parseFailure(other.dump());
    ASSERT_TRUE(error.has_value());
    EXPECT_STREQ(error->what(), "版本清单无效：协议或产品不匹配");
}

TEST(ParseManifest, DepthIsCountedFromTheTopLevelValue) {
    // Objects count like arrays: an empty object may sit at depth 16, but a key in it is deeper.
    std::string sixteenObjects;
    std::string seventeenObjects;
    // Both strings share sixteen opening levels and differ in the innermost value. With the top
    // level at depth 0, the "{}" lands at depth 16, while in the other string the 1 lands at depth
    // 17.
    for (int i = 0; i < 16; ++i) {
        sixteenObjects += "{\"k\":";
    }
    // Has to copy the open prefix before "{}" is appended to it on the next line.
    seventeenObjects = sixteenObjects + "{\"k\":1}";
    sixteenObjects += "{}";
    for (int i = 0; i < 16; ++i) {
        sixteenObjects += "}";
        seventeenObjects += "}";
    }
    // This document passes the depth check and is then refused for its top-level keys, so the
    // reason tells the two stages apart.
    auto error = parseFailure(sixteenObjects);
    ASSERT_TRUE(error.has_value());
    EXPECT_STREQ(error->what(), "版本清单无效：字段缺失或存在未知字段");
    error = parseFailure(seventeenObjects);
    ASSERT_TRUE(error.has_value());
    EXPECT_STREQ(error->what(), "版本清单无效：嵌套层级过深");
}

// Test mode replaces the HTTPS rule instead of widening it: loopback HTTP becomes the accepted
// form and the ordinary HTTPS manifest is refused. The same document is parsed in both modes to
// show this.
TEST(ParseManifest, TestModeAcceptsOnlyLoopbackHttp) {
    json manifest = validManifest();
    // The macOS package still has an HTTPS URL, which would be refused in test mode.
    manifest["packages"].erase(1);
    for (json& file : windowsPackage(manifest)["files"]) {
        file["url"] = "http://127.0.0.1:8080/releases/1.2.0/" + file["name"].get<std::string>();
    }
    EXPECT_FALSE(parseFailure(manifest.dump(), true).has_value());
    auto error = parseFailure(manifest.dump(), false);
    ASSERT_TRUE(error.has_value());
    EXPECT_STREQ(error->what(), "版本清单无效：URL 必须使用 HTTPS");

    error = parseFailure(validManifest().dump(), true);
    ASSERT_TRUE(error.has_value());
    EXPECT_STREQ(error->what(), "版本清单无效：测试 URL 仅允许 http://127.0.0.1");
}

// Does for any call what parseFailure does for the parser. Return values are dropped, so
// selectPackage can be wrapped as well as the checks that return nothing.
std::optional<PreflightError> failureOf(const std::function<void()>& body) {
    try {
        body();
    } catch (const PreflightError& error) {
        return error;
    }
    return std::nullopt;
}

// Version parts must be compared as numbers. As text "6.1.7601" sorts after "10.0.17763", so the
// Windows 6.1 row would be accepted. The rows equal to the baseline, 10.0.17763 and 13.3, show
// that the limit itself is allowed.
TEST(CheckOsBaseline, RefusesOlderSystems) {
    struct Case {
        HostPlatform platform;
        const char* message;  // nullptr: accepted
    };
    const Case cases[] = {
        {{"windows", "x64", "10.0.17763"}, nullptr},
        {{"windows", "x64", "10.0.22631"}, nullptr},
        {{"windows", "x64", "10.0.17134"},
         "当前系统版本 10.0.17134，Vantrell企业版至少需要 Windows 10 1809（10.0.17763）的 64 "
         "位系统。请先更新系统。"},
        {{"windows", "x64", "6.1.7601"},
         "当前系统版本 6.1.7601，Vantrell企业版至少需要 Windows 10 1809（10.0.17763）的 64 "
         "位系统。请先更新系统。"},
        {{"macos", "arm64", "13.3"}, nullptr},
        {{"macos", "arm64", "13.2.1"},
         "当前系统版本 13.2.1，Vantrell企业版至少需要 macOS 13.3。请先更新系统。"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.platform.os + " " + c.platform.os_version);
        const auto error = failureOf([&] { checkOsBaseline(c.platform); });
        if (c.message == nullptr) {
            EXPECT_FALSE(error.has_value()) << error->what();
            // An accepted row has no error to inspect, so the checks below must be skipped.
            continue;
        }
        ASSERT_TRUE(error.has_value());
        EXPECT_EQ(error->code, "os-too-old");
        EXPECT_STREQ(error->what(), c.message);
        EXPECT_FALSE(error->retryable);
    }
    // Text that is not a version gets a different code from a system that is merely too old.
    const auto unreadable = failureOf([] { checkOsBaseline({"windows", "x64", "ten"}); });
    ASSERT_TRUE(unreadable.has_value());
    EXPECT_EQ(unreadable->code, "manifest-invalid");
}

TEST(CheckChannel, RequiresTheInstallersChannel) {
    EXPECT_FALSE(failureOf([] { checkChannel("1.2.0", "stable"); }).has_value());
    EXPECT_FALSE(failureOf([] { checkChannel("1.2.0-beta.2", "beta"); }).has_value());
    // The first element spells out std::pair and so fixes the type for the other two brace lists.
    // Together they cover a prerelease on stable, a final release on beta, and an alpha, which
    // beta does not take either.
    for (auto [version, channel] :
         {std::pair{"1.2.0-beta.2", "stable"}, {"1.2.0", "beta"}, {"1.2.0-alpha.1", "beta"}}) {
        SCOPED_TRACE(std::string(version) + " " + channel);
        const auto error = failureOf([&] { checkChannel(version, channel); });
        ASSERT_TRUE(error.has_value());
        EXPECT_EQ(error->code, "release-channel");
        EXPECT_STREQ(error->what(), "版本清单与安装器发布渠道不一致，请下载对应渠道的安装器。");
        EXPECT_FALSE(error->retryable);
    }
}

// GoogleTest builds a new fixture object for each test, so a test may edit manifest freely. Such
// edits come after parsing and are not checked by parseManifest again. The host build 19045 lies
// between the package minimum of 17763 and the 22000 set in a later test.
class SelectPackageTest : public ::testing::Test {
  protected:
    ReleaseManifest manifest = parseManifest(validManifest().dump(), false, kProduct);
    HostPlatform windows{"windows", "x64", "10.0.19045"};
};

TEST_F(SelectPackageTest, PinsTheFirstPackageForThisMachine) {
    // The installer version equals the manifest's minimum of 0.4.0, which is enough.
    const ManifestPackage pinned = selectPackage(manifest, windows, "0.4.0");
    EXPECT_EQ(pinned.platform, "windows");
    EXPECT_EQ(pinned.files.size(), 2u);

    const ManifestPackage mac = selectPackage(manifest, {"macos", "arm64", "14.0"}, "0.4.0");
    EXPECT_EQ(mac.format, "dmg");
}

TEST_F(SelectPackageTest, RefusesAnInstallerOlderThanTheMinimum) {
    manifest.minimum_installer_version = "0.5.0";
    const auto error = failureOf([&] { selectPackage(manifest, windows, "0.4.0"); });
    ASSERT_TRUE(error.has_value());
    EXPECT_EQ(error->code, "installer-too-old");
    EXPECT_STREQ(error->what(),
                 "当前小安装器 0.4.0，此版本至少需要 0.5.0。请从 "
                 "https://www.vantrell.example/download/ 获取新版小安装器。");
    EXPECT_FALSE(error->retryable);
    // Raising the installer to exactly the new minimum clears the refusal, so nothing else in the
    // setup was causing it.
    EXPECT_NO_THROW(selectPackage(manifest, windows, "0.5.0"));
}

TEST_F(SelectPackageTest, WithoutAPackageForThisMachineALaterReleaseMayHelp) {
    // Leaves the macOS arm64 package alone in the manifest. The refusal is retryable, unlike the
    // other selectPackage refusals tested here, because a manifest fetched later may contain a
    // matching package.
    manifest.packages.erase(manifest.packages.begin());
    const auto error = failureOf([&] { selectPackage(manifest, windows, "0.4.0"); });
    ASSERT_TRUE(error.has_value());
    EXPECT_EQ(error->code, "no-version");
    EXPECT_STREQ(error->what(), "当前没有适用于此平台和架构的版本。");
    EXPECT_TRUE(error->retryable);

    // Platform and architecture must match exactly.
    const auto intel = failureOf([&] {
        // The platform matches the remaining package and the architecture does not, so a match on
        // platform alone would wrongly succeed.
        selectPackage(manifest, {"macos", "x64", "14.0"}, "0.4.0");
    });
    ASSERT_TRUE(intel.has_value());
    EXPECT_EQ(intel->code, "no-version");
}

TEST_F(SelectPackageTest, RefusesASystemBelowThePackagesMinimum) {
    // Build 19045 meets the general Windows baseline of 17763 but not this package's own minimum,
    // so selectPackage has to compare the host with the package it picked.
    manifest.packages[0].minimum_os_version = "10.0.22000";
    const auto error = failureOf([&] { selectPackage(manifest, windows, "0.4.0"); });
    ASSERT_TRUE(error.has_value());
    EXPECT_EQ(error->code, "os-too-old");
    EXPECT_STREQ(
        error->what(),
        "当前系统版本 10.0.19045，此安装包至少需要 Windows x64 10.0.22000。请先更新系统。");
    EXPECT_FALSE(error->retryable);

    // Nothing was erased in this test, so index 1 is still the macOS package. Its message names no
    // architecture, while the Windows one includes x64.
    manifest.packages[1].minimum_os_version = "14.2";
    const auto mac = failureOf([&] {
        selectPackage(manifest, {"macos", "arm64", "14.1"}, "0.4.0");
    });
    ASSERT_TRUE(mac.has_value());
    EXPECT_STREQ(mac->what(), "当前系统版本 14.1，此安装包至少需要 macOS 14.2。请先更新系统。");
}

}  // namespace
}  // namespace installer
