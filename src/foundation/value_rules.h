#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace installer {

// Strict value rules shared by the manifest, the path rules, the install plan, the lock and the
// download subsystem. Pure functions; any thread; nothing blocks.
//
// Every version and URL failure is raised as code "manifest-invalid", not retryable, message
// "版本清单无效：" + reason, even when the value did not come from the manifest.

// Raises "manifest-invalid" with message "版本清单无效：" + reason.
[[noreturn]] void raiseManifestInvalid(std::string_view reason);

// Checks a version text: 1..128 bytes; two (only with allowShort) or three dot-separated decimal
// parts without leading zeros; optionally "-alpha.N" or "-beta.N" with N positive, never on the
// short form. Reasons "版本号格式错误" (core) and "预发布版本格式错误" (prerelease).
void validateVersion(std::string_view text, bool allowShort);

// Orders two versions: -1, 0 or 1. A text without "-" may use the short form, which compares as
// if padded with ".0". A prerelease is lower than its release; "alpha" < "beta"; parts compare
// as numbers of any length. Raises like validateVersion for an invalid text.
int compareVersions(std::string_view a, std::string_view b);

// "stable" for a release, else the prerelease word ("alpha" or "beta"). Three parts required;
// raises like validateVersion.
std::string releaseChannel(std::string_view version);

// "fresh" without an installed version, "reinstall" for the same version, "upgrade" for a newer
// one. Raises code "downgrade" ("已安装的版本更新，禁止自动降级。", not retryable) when the
// installed version is newer, and like validateVersion for an invalid installed version (which
// must have three parts).
std::string installPlan(std::string_view version, const std::optional<std::string>& installed);

// True for names Windows reserves for devices: the part before the first "." is, ignoring ASCII
// case, con, prn, aux, nul, conin$, conout$, or com/lpt followed by one digit 1-9 or one of the
// superscript digits ¹ ² ³.
bool isReservedName(std::string_view name);

// True when name (1..255 bytes of [A-Za-z0-9._-], not reserved) fits the package format and the
// artifact's role: "nsis" with "installer" (.exe) or "data" (.7z), "dmg" with "image" (.dmg).
// The extension is compared ignoring ASCII case.
bool isValidArtifactName(std::string_view name, std::string_view format, std::string_view role);

// True for exactly 64 lower-case hexadecimal characters.
bool isSha256Hex(std::string_view text);

// ASCII-only lower-casing, independent of the process locale (names are compared this way).
std::string asciiLower(std::string_view text);

// Checks an absolute download or feed URL: 1..8192 bytes of printable ASCII without backslash
// ("URL 含无效字符"); an authority with a host, no user information, no fragment, a path
// beginning with "/" ("URL 必须为无凭据、无片段的绝对地址"); a port, if any, 1..65535
// ("URL 端口无效"); scheme exactly "https" ("URL 必须使用 HTTPS"), or in test mode exactly
// "http" to host exactly "127.0.0.1" ("测试 URL 仅允许 http://127.0.0.1"). A query is allowed.
void checkUrl(std::string_view url, bool testMode);

}  // namespace installer
