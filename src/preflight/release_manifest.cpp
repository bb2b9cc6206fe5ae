/*
 * Turns a manifest body into a ReleaseManifest under strict rules and matches the result against
 * the host. parseManifest bounds the size, then descends from the document to its packages and
 * their artifacts; the first broken rule raises, and nothing partial is returned. Values checked
 * at an outer level are handed inward, so the version is validated before a URL is compared with
 * it, and the package format before a file name. The other entry points compare the host, channel
 * and installer version, and checkOsBaseline uses the same baselines as the parser. No state is
 * kept between calls.
 */
#include "preflight/release_manifest.h"

#include <wx/uri.h>

#include <array>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <unordered_set>
#include <vector>

#include "foundation/checked_json.h"
#include "foundation/package_names.h"
#include "foundation/preflight_error.h"
#include "foundation/value_rules.h"
#include "preflight/preflight_failures.h"

namespace installer {
namespace {

using nlohmann::json;

// Reasons of an invalid manifest, each reported as "版本清单无效：" + reason.
constexpr std::string_view kBodySize = "空清单或清单超过 1 MiB";
constexpr std::string_view kTooDeep = "嵌套层级过深";
constexpr std::string_view kDuplicateKey = "重复字段";
constexpr std::string_view kJsonError = "JSON 语法、UTF-8 或字段类型错误";
constexpr std::string_view kKeySet = "字段缺失或存在未知字段";
constexpr std::string_view kMissingKey = "缺少字段 ";              // + key
constexpr std::string_view kNotString = " 必须为字符串";           // key +
constexpr std::string_view kNotByteCount = " 必须为正整数字节数";  // key +
constexpr std::string_view kByteCountRange = " 越界";              // key +
constexpr std::string_view kSchemaOrProduct = "协议或产品不匹配";
constexpr std::string_view kInstallerVersion = "最低安装器版本必须为三段数字";
constexpr std::string_view kNoPackages = "包列表为空";
constexpr std::string_view kPlatform = "不支持的平台组合";
constexpr std::string_view kDuplicatePlatform = "重复平台组合";
constexpr std::string_view kBaselineOrFormat = "系统基线或包格式错误";
constexpr std::string_view kNoFiles = "制品列表为空";
constexpr std::string_view kArtifactName = "制品文件名、角色或扩展名无效，或名称重复";
constexpr std::string_view kDigest = "SHA-256 无效";
constexpr std::string_view kMutableUrl = "制品 URL 不是对应版本及文件的不可变路径";
constexpr std::string_view kInstallerNotUnique = "安装主体必须唯一";

using namespace preflight_failures;

// Joins the two parts as they come, without a separator, since the constants carry their own
// spaces. requireExactKeys passes the message first and the key second, giving "缺少字段 url"; the
// value checks pass the key first, giving "url 必须为字符串".
[[noreturn]] void raiseWithKey(std::string_view key, std::string_view suffix) {
    raiseManifestInvalid(std::string(key) + std::string(suffix));
}

constexpr std::uint64_t kMaxByteCount = 9007199254740991;  // 2^53 - 1
constexpr std::string_view kWindowsBaseline = "10.0.17763";
constexpr std::string_view kMacBaseline = "13.3";

// The array length doubles as the required member count in requireExactKeys, so a field added to
// the manifest format is refused until it is listed here.
constexpr std::array<std::string_view, 5> kTopLevelKeys = {"schema_version", "product", "version",
                                                           "minimum_installer_version", "packages"};
constexpr std::array<std::string_view, 7> kPackageKeys = {
    "platform",      "arch", "minimum_os_version", "format", "installed_bytes",
    "staging_bytes", "files"};
constexpr std::array<std::string_view, 5> kArtifactKeys = {"name", "role", "url", "bytes",
                                                           "sha256"};
constexpr std::array<std::string_view, 3> kPlatformCombinations = {"windows/x64", "macos/arm64",
                                                                   "macos/x86_64"};

json parseDocument(std::string_view body) {
    return parseCheckedJson(body, kMaxManifestDepth, [](JsonRefusal reason) {
        raiseManifestInvalid(reason == JsonRefusal::RepeatedKey ? kDuplicateKey : kTooDeep);
    });
}

// Equal size plus the presence of every listed key proves that no unknown key exists, because
// object keys are unique. An object with one misspelled key has the right size and is reported by
// the missing name; a surplus key already fails on the size.
template <std::size_t N>
void requireExactKeys(const json& object, const std::array<std::string_view, N>& keys) {
    if (!object.is_object() || object.size() != N) {
        raiseManifestInvalid(kKeySet);
    }
    for (std::string_view key : keys) {
        if (!object.contains(key)) {
            raiseWithKey(kMissingKey, key);
        }
    }
}

// Expects requireExactKeys to have passed, since at() throws for an absent key. The reference
// points into the parsed document and lives no longer than it.
const std::string& requireString(const json& object, std::string_view key) {
    const json& value = object.at(key);
    if (!value.is_string()) {
        raiseWithKey(key, kNotString);
    }
    return value.get_ref<const std::string&>();
}

std::uint64_t requireByteCount(const json& object, std::string_view key) {
    const json& value = object.at(key);
    // The parser stores only non-negative integer literals as unsigned, so -5, 5.0 and "5" fail
    // here, while zero is left for the range check.
    if (!value.is_number_unsigned()) {
        raiseWithKey(key, kNotByteCount);
    }
    const auto count = value.get<std::uint64_t>();
    if (count == 0 || count > kMaxByteCount) {
        raiseWithKey(key, kByteCountRange);
    }
    return count;
}

bool pathPinsVersionAndName(std::string_view path, std::string_view version,
                            std::string_view name) {
    // Percent-encoding is refused outright, because "%2e%2e" could otherwise stand for a ".."
    // segment that the plain text searches do not see.
    if (path.find('%') != std::string_view::npos) {
        return false;
    }
    if (path.size() > 3 && path.find("/../") != std::string_view::npos) {
        return false;
    }
    if (path.size() >= 3 && path.find("/./") != std::string_view::npos) {
        return false;
    }
    // The slashes on both sides force a whole segment: version 1.2.0 is found in
    // "/releases/1.2.0/setup.exe" but not in "/releases/11.2.0/setup.exe".
    const std::string versionSegment = "/" + std::string(version) + "/";
    if (path.find(versionSegment) == std::string_view::npos) {
        return false;
    }
    return path.ends_with("/" + std::string(name));
}

// The URI parser resolves "." and ".." segments before it returns the path, so a URL such as
// /releases/1.2.0/x/../setup.exe would look immutable; the path as written must not contain
// them either.
bool writtenPathHasDotSegment(std::string_view url) {
    const std::size_t authority = url.find("//");
    if (authority == std::string_view::npos) {
        return false;
    }
    const std::size_t start = url.find('/', authority + 2);
    if (start == std::string_view::npos) {
        return false;
    }
    std::string_view path = url.substr(start);
    path = path.substr(0, path.find_first_of("?#"));
    std::size_t segmentStart = 0;
    // Walks the segments including the last one, which no slash follows: "/a/.." yields "", "a"
    // and "..". With no slash left, end becomes the path size, so the next segmentStart exceeds it
    // and the loop ends.
    while (segmentStart <= path.size()) {
        std::size_t end = path.find('/', segmentStart);
        if (end == std::string_view::npos) {
            end = path.size();
        }
        const std::string_view segment = path.substr(segmentStart, end - segmentStart);
        if (segment == "." || segment == "..") {
            return true;
        }
        segmentStart = end + 1;
    }
    return false;
}

bool isImmutableArtifactUrl(std::string_view url, std::string_view version, std::string_view name) {
    wxURI uri;
    // A query is refused because the same path could then serve different content.
    if (!uri.Create(wxString::FromUTF8(url.data(), url.size())) || uri.HasQuery()) {
        return false;
    }
    const std::string path = uri.GetPath().ToStdString();
    return pathPinsVersionAndName(path, version, name) && !writtenPathHasDotSegment(url);
}

// Requires package.format to be set already, as the name rule depends on it. seenNames belongs to
// one package, so two packages may use the same file name.
ManifestFile parseArtifact(const json& object, const ManifestPackage& package,
                           std::string_view version, std::unordered_set<std::string>& seenNames,
                           bool testMode) {
    requireExactKeys(object, kArtifactKeys);
    ManifestFile file;
    file.name = requireString(object, "name");
    file.role = requireString(object, "role");
    file.url = requireString(object, "url");
    file.sha256 = requireString(object, "sha256");
    file.bytes = requireByteCount(object, "bytes");
    // insert both records the name and reports a repeat. Lower-casing makes "Setup.exe" and
    // "setup.exe" collide, as they would on a case-insensitive file system.
    if (!isValidArtifactName(file.name, package.format, file.role) ||
        !seenNames.insert(asciiLower(file.name)).second) {
        raiseManifestInvalid(kArtifactName);
    }
    if (!isSha256Hex(file.sha256)) {
        raiseManifestInvalid(kDigest);
    }
    checkUrl(file.url, testMode);
    if (!isImmutableArtifactUrl(file.url, version, file.name)) {
        raiseManifestInvalid(kMutableUrl);
    }
    return file;
}

ManifestPackage parsePackage(const json& object, std::string_view version,
                             std::unordered_set<std::string>& seenCombinations, bool testMode) {
    requireExactKeys(object, kPackageKeys);
    ManifestPackage package;
    package.platform = requireString(object, "platform");
    package.arch = requireString(object, "arch");
    package.minimum_os_version = requireString(object, "minimum_os_version");
    package.format = requireString(object, "format");

    const std::string combination = package.platform + "/" + package.arch;
    bool supported = false;
    for (std::string_view listed : kPlatformCombinations) {
        supported = supported || combination == listed;
    }
    if (!supported) {
        raiseManifestInvalid(kPlatform);
    }
    // The set is shared by all packages of the manifest, so at most one package per entry of
    // kPlatformCombinations gets through, and selectPackage can stop at its first match.
    if (!seenCombinations.insert(combination).second) {
        raiseManifestInvalid(kDuplicatePlatform);
    }

    validateVersion(package.minimum_os_version, true);
    const bool windows = package.platform == "windows";
    const std::string_view baseline = windows ? kWindowsBaseline : kMacBaseline;
    const std::string_view format = windows ? "nsis" : "dmg";
    if (compareVersions(package.minimum_os_version, baseline) < 0 || package.format != format) {
        raiseManifestInvalid(kBaselineOrFormat);
    }

    package.installed_bytes = requireByteCount(object, "installed_bytes");
    package.staging_bytes = requireByteCount(object, "staging_bytes");

    const json& files = object.at("files");
    if (!files.is_array() || files.empty()) {
        raiseManifestInvalid(kNoFiles);
    }
    std::unordered_set<std::string> seenNames;
    std::size_t installers = 0;
    for (const json& artifact : files) {
        package.files.push_back(parseArtifact(artifact, package, version, seenNames, testMode));
        if (package.files.back().role == "installer") {
            ++installers;
        }
    }
    // Windows packages may carry further files beside their single installer, so roles are
    // counted; for macOS the file count itself must be one.
    const bool unique = windows ? installers == 1 : package.files.size() == 1;
    if (!unique) {
        raiseManifestInvalid(kInstallerNotUnique);
    }
    return package;
}

ReleaseManifest parseValidatedDocument(std::string_view body, bool testMode,
                                       std::string_view productId) {
    const json root = parseDocument(body);
    requireExactKeys(root, kTopLevelKeys);

    const json& schema = root.at("schema_version");
    if (!schema.is_number_unsigned() || schema.get<std::uint64_t>() != 1) {
        raiseManifestInvalid(kSchemaOrProduct);
    }
    if (requireString(root, "product") != productId) {
        raiseManifestInvalid(kSchemaOrProduct);
    }

    ReleaseManifest manifest;
    manifest.version = requireString(root, "version");
    manifest.minimum_installer_version = requireString(root, "minimum_installer_version");
    // Must precede the package loop, which looks for this version as a path segment in each
    // artifact URL.
    validateVersion(manifest.version, false);
    if (releaseChannel(manifest.minimum_installer_version) != "stable") {
        raiseManifestInvalid(kInstallerVersion);
    }

    const json& packages = root.at("packages");
    if (!packages.is_array() || packages.empty()) {
        raiseManifestInvalid(kNoPackages);
    }
    std::unordered_set<std::string> seenCombinations;
    for (const json& package : packages) {
        manifest.packages.push_back(
            parsePackage(package, manifest.version, seenCombinations, testMode));
    }
    manifest.product = std::string(productId);
    return manifest;
}

}  // namespace

ReleaseManifest parseManifest(std::string_view body, bool testMode, std::string_view productId) {
    if (body.empty() || body.size() > kMaxManifestBytes) {
        raiseManifestInvalid(kBodySize);
    }
    try {
        return parseValidatedDocument(body, testMode, productId);
    } catch (const json::exception&) {
        raiseManifestInvalid(kJsonError);
    }
}

void checkOsBaseline(const HostPlatform& platform) {
    const bool windows = platform.os == "windows";
    const std::string_view baseline = windows ? kWindowsBaseline : kMacBaseline;
    // An equal version is accepted: a Mac on 13.3 passes, one on 13.2 is refused. Any os value
    // other than "windows" is measured against the macOS baseline.
    if (compareVersions(platform.os_version, baseline) >= 0) {
        return;
    }
    std::string requirement;
    if (windows) {
        requirement = "Windows 10 1809（" + std::string(baseline) + "）的 64 位系统";
    } else {
        requirement = "macOS " + std::string(baseline);
    }
    throw systemTooOldForProduct(platform.os_version, requirement);
}

void checkChannel(std::string_view version, std::string_view channel) {
    // Channels are compared for equality with no ranking, so a stable release is also refused when
    // the installer belongs to another channel.
    if (releaseChannel(version) != channel) {
        throw releaseChannelMismatch();
    }
}

// The order of the checks decides the error: an installer that is too old is reported even when
// the manifest has no package for the machine, and the system version can be judged only once a
// package is chosen.
ManifestPackage selectPackage(const ReleaseManifest& manifest, const HostPlatform& platform,
                              std::string_view installerVersion) {
    if (compareVersions(installerVersion, manifest.minimum_installer_version) < 0) {
        throw installerTooOld(installerVersion, manifest.minimum_installer_version);
    }
    const ManifestPackage* chosen = nullptr;
    for (const ManifestPackage& package : manifest.packages) {
        if (package.platform == platform.os && package.arch == platform.arch) {
            chosen = &package;
            break;
        }
    }
    if (chosen == nullptr) {
        throw noVersionForPlatform();
    }
    // Goes beyond checkOsBaseline, as a package can demand more: a Mac on 13.5 meets the 13.3
    // baseline yet fails a package minimum of 14.0.
    if (compareVersions(platform.os_version, chosen->minimum_os_version) < 0) {
        const std::string prefix = platform.os == "windows" ? "Windows x64 " : "macOS ";
        throw systemTooOldForPackage(platform.os_version, prefix + chosen->minimum_os_version);
    }
    return *chosen;
}

}  // namespace installer
