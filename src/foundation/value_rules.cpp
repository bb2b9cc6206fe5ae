/*
 * Checks versions, artifact names, hashes and URLs, and orders versions. A check either answers
 * with a bool or raises through raiseManifestInvalid, so a caller that gets past a raising check
 * holds a well-formed value. Version comparison validates both texts first, then splits them into
 * views of the caller's text and compares those without converting to integers. Letters and digits
 * are matched by ASCII range, so the locale cannot change a result.
 */
#include "foundation/value_rules.h"

#include <wx/uri.h>

#include <array>
#include <vector>

#include "foundation/failure_codes.h"
#include "foundation/preflight_error.h"

namespace installer {
namespace {

// Reasons, each reported as "版本清单无效：" + reason.
constexpr std::string_view kVersionFormat = "版本号格式错误";
constexpr std::string_view kPrereleaseFormat = "预发布版本格式错误";
constexpr std::string_view kUrlCharacters = "URL 含无效字符";
constexpr std::string_view kUrlShape = "URL 必须为无凭据、无片段的绝对地址";
constexpr std::string_view kUrlPort = "URL 端口无效";
constexpr std::string_view kUrlHttps = "URL 必须使用 HTTPS";
constexpr std::string_view kUrlTestOnly = "测试 URL 仅允许 http://127.0.0.1";

[[noreturn]] void raiseDowngrade() {
    throw foundation_failures::downgradeRefused();
}

constexpr std::size_t kMaxVersionBytes = 128;
constexpr std::size_t kMaxArtifactNameBytes = 255;
constexpr std::size_t kMaxUrlBytes = 8192;
constexpr std::string_view kArtifactAlphabet =
    "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789._-";

// Keeps empty pieces, so "1..2" gives "1", "" and "2" and the digit check can reject the gap; an
// empty text gives one empty piece. The pieces are views and live no longer than the text.
std::vector<std::string_view> split(std::string_view text, char separator) {
    std::vector<std::string_view> pieces;
    std::size_t start = 0;
    while (true) {
        const std::size_t end = text.find(separator, start);
        if (end == std::string_view::npos) {
            pieces.push_back(text.substr(start));
            return pieces;
        }
        pieces.push_back(text.substr(start, end - start));
        start = end + 1;
    }
}

bool isDigits(std::string_view text) {
    // Empty text is refused, which lets callers read the first character after a true result.
    if (text.empty()) {
        return false;
    }
    for (char c : text) {
        if (c < '0' || c > '9') {
            return false;
        }
    }
    return true;
}

// Compares digit strings without a numeric limit: fewer digits is smaller, then byte order.
int compareNumbers(std::string_view a, std::string_view b) {
    // Length decides only because validated parts have no leading zeros: "10" is above "9", but
    // "007" would wrongly rank above "8".
    if (a.size() != b.size()) {
        return a.size() < b.size() ? -1 : 1;
    }
    const int order = a.compare(b);
    return order < 0 ? -1 : (order > 0 ? 1 : 0);
}

struct VersionParts {
    // The defaults pad a short version, so "1.2" compares as 1.2.0.
    std::array<std::string_view, 3> core{"0", "0", "0"};
    std::string_view word;    // empty without prerelease
    std::string_view number;  // empty without prerelease
};

// Assumes a validated text.
VersionParts splitVersion(std::string_view text) {
    VersionParts parts;
    const std::size_t dash = text.find('-');
    const std::vector<std::string_view> core = split(text.substr(0, dash), '.');
    for (std::size_t i = 0; i < core.size() && i < parts.core.size(); ++i) {
        parts.core[i] = core[i];
    }
    if (dash != std::string_view::npos) {
        const std::vector<std::string_view> prerelease = split(text.substr(dash + 1), '.');
        // Indexing both pieces relies on validateVersion having required exactly two.
        parts.word = prerelease[0];
        parts.number = prerelease[1];
    }
    return parts;
}

bool hasPrerelease(std::string_view version) {
    return version.find('-') != std::string_view::npos;
}

}  // namespace

std::string asciiLower(std::string_view text) {
    std::string lowered(text);
    for (char& c : lowered) {
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    return lowered;
}

void raiseManifestInvalid(std::string_view reason) {
    throw foundation_failures::manifestInvalid(reason);
}

void validateVersion(std::string_view text, bool allowShort) {
    // The trailing dot is tested before the split, so "1.2.3-alpha." is reported with the core
    // reason rather than the prerelease one.
    if (text.empty() || text.size() > kMaxVersionBytes || text.back() == '.') {
        raiseManifestInvalid(kVersionFormat);
    }
    const std::size_t dash = text.find('-');
    // Without a dash the position is npos, and substr then takes the whole text.
    const std::vector<std::string_view> core = split(text.substr(0, dash), '.');
    const bool countFits = core.size() == 3 || (allowShort && core.size() == 2);
    if (!countFits) {
        raiseManifestInvalid(kVersionFormat);
    }
    for (std::string_view part : core) {
        // A lone "0" is valid, while "01" is not, which keeps each number to one spelling and
        // makes comparison by length possible.
        if (!isDigits(part) || (part.size() > 1 && part.front() == '0')) {
            raiseManifestInvalid(kVersionFormat);
        }
    }
    if (dash == std::string_view::npos) {
        return;
    }
    // Allowing the short form rules out any prerelease, even on three parts: "1.2.3-beta.1" fails
    // here.
    if (allowShort) {
        raiseManifestInvalid(kPrereleaseFormat);
    }
    const std::vector<std::string_view> prerelease = split(text.substr(dash + 1), '.');
    // The digit test comes before front(), which must not be called on an empty piece. Refusing a
    // leading zero also refuses the number 0.
    if (prerelease.size() != 2 || (prerelease[0] != "alpha" && prerelease[0] != "beta") ||
        !isDigits(prerelease[1]) || prerelease[1].front() == '0') {
        raiseManifestInvalid(kPrereleaseFormat);
    }
}

int compareVersions(std::string_view a, std::string_view b) {
    // The short form is allowed per text and only without a dash, because validateVersion refuses
    // every prerelease when it is allowed.
    validateVersion(a, !hasPrerelease(a));
    validateVersion(b, !hasPrerelease(b));
    const VersionParts left = splitVersion(a);
    const VersionParts right = splitVersion(b);
    for (std::size_t i = 0; i < left.core.size(); ++i) {
        const int order = compareNumbers(left.core[i], right.core[i]);
        if (order != 0) {
            return order;
        }
    }
    const bool leftPre = !left.word.empty();
    const bool rightPre = !right.word.empty();
    // With equal cores a missing prerelease wins: "1.2.0-beta.1" is below "1.2.0", and two
    // releases are equal.
    if (!leftPre || !rightPre) {
        return leftPre == rightPre ? 0 : (leftPre ? -1 : 1);
    }
    // The word outranks the number, so "alpha.9" is below "beta.1"; byte order already puts the
    // two words in the right order.
    const int wordOrder = left.word.compare(right.word);
    if (wordOrder != 0) {
        return wordOrder < 0 ? -1 : 1;
    }
    return compareNumbers(left.number, right.number);
}

std::string releaseChannel(std::string_view version) {
    validateVersion(version, false);
    const std::size_t dash = version.find('-');
    if (dash == std::string_view::npos) {
        return "stable";
    }
    const std::string_view rest = version.substr(dash + 1);
    // The validated text has a dot after the word, so "1.2.3-beta.4" gives "beta".
    return std::string(rest.substr(0, rest.find('.')));
}

std::string installPlan(std::string_view version, const std::optional<std::string>& installed) {
    if (!installed) {
        return "fresh";
    }
    // Checked separately because compareVersions would also accept a two-part installed version.
    validateVersion(*installed, false);
    const int order = compareVersions(version, *installed);
    if (order < 0) {
        raiseDowngrade();
    }
    return order == 0 ? "reinstall" : "upgrade";
}

bool isReservedName(std::string_view name) {
    // Only the part before the first dot counts, so "NUL.tar.gz" is reserved as well.
    const std::string stem = asciiLower(name.substr(0, name.find('.')));
    static constexpr std::array<std::string_view, 6> kDevices = {"con", "prn",    "aux",
                                                                 "nul", "conin$", "conout$"};
    for (std::string_view device : kDevices) {
        if (stem == device) {
            return true;
        }
    }
    const std::string_view prefix = std::string_view(stem).substr(0, 3);
    if (prefix != "com" && prefix != "lpt") {
        return false;
    }
    // The matched prefix guarantees three characters, so this substr cannot throw. "com" alone
    // leaves an empty suffix and "com10" two characters, and neither is reserved.
    const std::string_view suffix = std::string_view(stem).substr(3);
    if (suffix.size() == 1) {
        return suffix[0] >= '1' && suffix[0] <= '9';
    }
    // U+00B9, U+00B2 and U+00B3 in UTF-8.
    return suffix == "\xC2\xB9" || suffix == "\xC2\xB2" || suffix == "\xC2\xB3";
}

bool isValidArtifactName(std::string_view name, std::string_view format, std::string_view role) {
    if (name.empty() || name.size() > kMaxArtifactNameBytes || isReservedName(name)) {
        return false;
    }
    // The alphabet has no slash, backslash or colon, so an accepted name cannot carry a directory
    // or a drive.
    if (name.find_first_not_of(kArtifactAlphabet) != std::string_view::npos) {
        return false;
    }
    const std::string lowered = asciiLower(name);
    if (format == "nsis") {
        if (role == "installer") {
            return lowered.ends_with(".exe");
        }
        if (role == "data") {
            return lowered.ends_with(".7z");
        }
        // An unknown role, like an unknown format below, makes the name invalid instead of
        // skipping the extension check.
        return false;
    }
    if (format == "dmg") {
        return role == "image" && lowered.ends_with(".dmg");
    }
    return false;
}

bool isSha256Hex(std::string_view text) {
    return text.size() == 64 &&
           text.find_first_not_of("0123456789abcdef") == std::string_view::npos;
}

void checkUrl(std::string_view url, bool testMode) {
    if (url.empty() || url.size() > kMaxUrlBytes) {
        raiseManifestInvalid(kUrlCharacters);
    }
    for (char c : url) {
        // Bytes above 127 fail whether char is signed or not: they are either negative, and so
        // below '!', or above '~'. The parser below therefore receives plain ASCII only.
        if (c < '!' || c > '~' || c == '\\') {
            raiseManifestInvalid(kUrlCharacters);
        }
    }
    wxURI uri;
    // Create fails when the parser stops before the end of the text (junk after a port, an
    // unparsable host): such a URL is not the absolute address it claims to be.
    const bool parsed = uri.Create(wxString::FromUTF8(url.data(), url.size()));
    if (!parsed || !uri.HasServer() || uri.GetServer().empty() || uri.HasUserInfo() ||
        uri.HasFragment() || !uri.HasPath() || !uri.GetPath().StartsWith("/")) {
        raiseManifestInvalid(kUrlShape);
    }
    if (uri.HasPort()) {
        const std::string port = uri.GetPort().ToStdString();
        unsigned long value = 0;
        bool valid = isDigits(port);
        for (std::size_t i = 0; valid && i < port.size(); ++i) {
            value = value * 10 + static_cast<unsigned long>(port[i] - '0');
            // Testing the limit after each digit stops the loop before value can overflow, however
            // long the port is: "99999999999" ends at 99999. An empty port already failed
            // isDigits.
            valid = value <= 65535;
        }
        if (!valid || value == 0) {
            raiseManifestInvalid(kUrlPort);
        }
    }
    const wxString scheme = uri.GetScheme();
    if (!testMode) {
        if (scheme != "https") {
            raiseManifestInvalid(kUrlHttps);
        }
        return;
    }
    // Test mode replaces the HTTPS rule rather than widening it, so an https URL is refused here.
    if (scheme != "http" || uri.GetServer() != "127.0.0.1") {
        raiseManifestInvalid(kUrlTestOnly);
    }
}

}  // namespace installer
