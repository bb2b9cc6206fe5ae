/*
 * Runs tables of accepted and refused texts through the value rules for versions, file names,
 * hashes and URLs. Rules that refuse by raising are called through failureOf, which turns a
 * PreflightError into an optional; expectManifestInvalid then checks its code, message and
 * retryable flag. Rules that return a value are compared directly. Because the whole message is
 * compared, the tables also fix which rule reports when a text breaks several.
 */
#include "foundation/value_rules.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "foundation/preflight_error.h"

namespace installer {
namespace {

// Both texts include the prefix that raiseManifestInvalid puts before a reason, since they are
// compared with the whole of what().
constexpr const char* kVersionFormat = "版本清单无效：版本号格式错误";
constexpr const char* kPrerelease = "版本清单无效：预发布版本格式错误";

// Runs body and returns the raised failure; fails the test when nothing is raised.
template <typename Body>
std::optional<PreflightError> failureOf(Body&& body) {
    // Only PreflightError becomes a return value; an exception of another type leaves this helper
    // and fails the calling test.
    try {
        body();
    } catch (const PreflightError& error) {
        return error;
    }
    // An empty result means that body raised nothing. The caller decides what that means: valid
    // table rows require it, expectManifestInvalid rejects it.
    return std::nullopt;
}

void expectManifestInvalid(const std::optional<PreflightError>& error, const char* message) {
    // A fatal assertion returns from this helper before error is dereferenced below. It doesn't
    // end the calling test, which goes on to its next check.
    ASSERT_TRUE(error.has_value()) << "nothing raised";
    EXPECT_EQ(error->code, "manifest-invalid");
    EXPECT_STREQ(error->what(), message);
    EXPECT_FALSE(error->retryable);
}

TEST(RaiseManifestInvalid, PrefixesTheReason) {
    expectManifestInvalid(failureOf([] { raiseManifestInvalid("包列表为空"); }),
                          "版本清单无效：包列表为空");
}

TEST(ValidateVersion, AcceptsAndRefusesWithTheFirstFailingRule) {
    struct Case {
        std::string text;
        bool allowShort;
        const char* expected;  // nullptr: valid
    };
    const Case cases[] = {
        {"1.2.3", false, nullptr},
        {"0.0.1", false, nullptr},
        {"10.20.30-beta.1", false, nullptr},
        {"1.0.0-alpha.12", false, nullptr},
        {"99999999999999999999999.0.0", false, nullptr},
        {"13.3", true, nullptr},
        {"13.3.1", true, nullptr},
        {"10.0.17763", true, nullptr},
        {"", false, kVersionFormat},
        {"01.2.3", false, kVersionFormat},
        {"1.02.3", false, kVersionFormat},
        {"1.2.3.4", false, kVersionFormat},
        {"1.2.3.4", true, kVersionFormat},
        {"1.2", false, kVersionFormat},
        {"13", true, kVersionFormat},
        {"1.2.3.", false, kVersionFormat},
        {"1..2", false, kVersionFormat},
        {"1.2.3.-beta.1", false, kVersionFormat},
        {"1.2.-beta.1", false, kVersionFormat},
        {"1.2.3+build", false, kVersionFormat},
        {"v1.2.3", false, kVersionFormat},
        {"1.2.3 ", false, kVersionFormat},
        {"-beta.1", false, kVersionFormat},
        {"１.2.3", false, kVersionFormat},  // full-width digit
        {"1.2.3-rc.1", false, kPrerelease},
        {"1.2.3-beta", false, kPrerelease},
        {"1.2.3-beta.0", false, kPrerelease},
        {"1.2.3-beta.01", false, kPrerelease},
        {"1.2.3-beta.1.2", false, kPrerelease},
        {"1.2.3-Beta.1", false, kPrerelease},
        {"1.2.3-beta.", false, kVersionFormat},  // trailing dot is checked first
        {"1.2.3-beta.x", false, kPrerelease},
        {"1.2.3-", false, kPrerelease},
        {"1.2.3-beta.1-2", false, kPrerelease},
        {"13.3-beta.1", true, kPrerelease},
        {"13.3.0-beta.1", true, kPrerelease},
        // A bad core is reported before a bad prerelease.
        {"01.2.3-rc.1", false, kVersionFormat},
        // 128 bytes is the limit, whatever the form.
        {"1.2." + std::string(124, '1'), false, nullptr},
        {"1.2." + std::string(125, '1'), false, kVersionFormat},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        SCOPED_TRACE(c.allowShort);
        const auto error = failureOf([&] { validateVersion(c.text, c.allowShort); });
        if (c.expected == nullptr) {
            // The streamed message is evaluated only when the expectation fails, so error is
            // dereferenced only when it holds a value.
            EXPECT_FALSE(error.has_value()) << error->what();
        } else {
            expectManifestInvalid(error, c.expected);
        }
    }
}

TEST(CompareVersions, OrdersReleasesPrereleasesAndShortForms) {
    struct Case {
        const char* a;
        const char* b;
        int expected;
    };
    // Parts compare as numbers, so 1.10.0 is above 1.9.9 and alpha.10 above alpha.9. The core
    // decides first: 1.2.4-alpha.1 is above 1.2.3. On equal cores a release beats its prereleases
    // and beta beats alpha. A missing third part counts as 0. The 21-digit pair differs only in
    // its last digit, which a 64-bit integer or a double would lose.
    const Case cases[] = {
        {"1.10.0", "1.9.9", 1},
        {"1.2.3", "1.2.3-beta.9", 1},
        {"1.2.3-beta.1", "1.2.3-alpha.9", 1},
        {"1.2.3-alpha.10", "1.2.3-alpha.9", 1},
        {"1.2.3-beta.2", "1.2.3-beta.2", 0},
        {"13.3", "13.3.0", 0},
        {"13.3", "13.2.9", 1},
        {"10.0.17134", "10.0.17763", -1},
        {"10.0.22000", "10.0.17763", 1},
        {"2.0.0", "10.0.0", -1},
        {"123456789012345678901.0.0", "123456789012345678900.0.0", 1},
        {"1.2.4-alpha.1", "1.2.3", 1},
        {"0.4.0", "0.5.0", -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.a) + " vs " + c.b);
        EXPECT_EQ(compareVersions(c.a, c.b), c.expected);
        // Swapping the operands must flip the sign, and equal versions stay at 0. The results are
        // exactly -1, 0 or 1, not just any negative or positive number.
        EXPECT_EQ(compareVersions(c.b, c.a), -c.expected);
    }
}

TEST(CompareVersions, RaisesForInvalidOperands) {
    expectManifestInvalid(failureOf([] { compareVersions("1.2.3", "1.2.x"); }), kVersionFormat);
    // The short form is allowed here only without a suffix, and the message is the format one,
    // unlike validateVersion's answer for "13.3-beta.1" with allowShort.
    expectManifestInvalid(failureOf([] { compareVersions("1.2-beta.1", "1.2.0"); }),
                          kVersionFormat);
    expectManifestInvalid(failureOf([] { compareVersions("1.2.0-rc.1", "1.2.0"); }), kPrerelease);
}

TEST(ReleaseChannel, NamesTheChannelOfAVersion) {
    EXPECT_EQ(releaseChannel("2.0.0"), "stable");
    EXPECT_EQ(releaseChannel("2.0.0-beta.3"), "beta");
    EXPECT_EQ(releaseChannel("2.0.0-alpha.1"), "alpha");
    // A channel needs the full three-part form, although compareVersions accepts two parts.
    expectManifestInvalid(failureOf([] { releaseChannel("2.0"); }), kVersionFormat);
}

TEST(InstallPlan, ComparesWithTheInstalledVersion) {
    EXPECT_EQ(installPlan("1.2.0", std::nullopt), "fresh");
    EXPECT_EQ(installPlan("1.2.0", "1.2.0"), "reinstall");
    // The core is the same, but the installed prerelease ranks below the release, so this is no
    // reinstall.
    EXPECT_EQ(installPlan("1.2.0", "1.2.0-beta.1"), "upgrade");
    EXPECT_EQ(installPlan("1.2.0", "1.1.9"), "upgrade");

    // The first argument is the version to install, the second the installed one. A downgrade has
    // its own code, so expectManifestInvalid can't check it.
    const auto downgrade = failureOf([] { installPlan("1.2.0", "1.3.0"); });
    ASSERT_TRUE(downgrade.has_value());
    EXPECT_EQ(downgrade->code, "downgrade");
    EXPECT_STREQ(downgrade->what(), "已安装的版本更新，禁止自动降级。");
    EXPECT_FALSE(downgrade->retryable);

    // An installed version in the short form is not a valid install record value.
    expectManifestInvalid(failureOf([] { installPlan("1.2.0", "1.2"); }), kVersionFormat);
}

TEST(IsReservedName, DeviceNamesWithAndWithoutExtension) {
    struct Case {
        const char* name;
        bool expected;
    };
    // Case is ignored and only the text before the first dot counts, so "aux.tar.gz" is read as
    // "aux" and "prn." as "prn". COM and LPT need exactly one digit after them, not 0; the
    // superscripts ¹, ² and ³, two bytes each in UTF-8, count as digits. Hence "com10" and a
    // doubled superscript are ordinary names.
    const Case cases[] = {
        {"CON", true},
        {"con.txt", true},
        {"Com1.exe", true},
        {"lpt9", true},
        {"conin$", true},
        {"CONOUT$.log", true},
        {"LPT\xC2\xB9", true},
        {"com\xC2\xB2", true},
        {"Lpt\xC2\xB3.7z", true},
        {"aux.tar.gz", true},
        {"NUL", true},
        {"prn.", true},
        {"console", false},
        {"com0", false},
        {"com10", false},
        {"nul_", false},
        {"comx", false},
        {"lpt", false},
        {"lpt10", false},
        {"setup.exe", false},
        {"", false},
        {"xcon", false},
        {"com\xC2\xB4", false},  // acute accent, not a superscript digit
        {"com\xC2\xB9\xC2\xB9", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(isReservedName(c.name), c.expected);
    }
}

TEST(IsValidArtifactName, NameFormatAndRole) {
    struct Case {
        std::string name;
        const char* format;
        const char* role;
        bool expected;
    };
    // Extension, format and role must fit together: .exe is the nsis installer, .7z the nsis data
    // and .dmg the dmg image, with the extension's case ignored. Device names stay refused under a
    // valid extension. The limit is 255 bytes: 251 letters plus ".exe" pass, 252 make 256 and
    // fail.
    const Case cases[] = {
        {"Setup.EXE", "nsis", "installer", true},
        {"data-1.7z", "nsis", "data", true},
        {"setup.exe", "nsis", "data", false},
        {"data.7z", "nsis", "installer", false},
        {"app.dmg", "dmg", "image", true},
        {"app.dmg", "dmg", "installer", false},
        {"app.dmg", "nsis", "image", false},
        {"setup.exe", "msi", "installer", false},
        {"my setup.exe", "nsis", "installer", false},
        {"con.exe", "nsis", "installer", false},
        {"setup/x.exe", "nsis", "installer", false},
        {"sétup.exe", "nsis", "installer", false},
        {".exe", "nsis", "installer", true},
        {"", "nsis", "installer", false},
        {std::string(251, 'a') + ".exe", "nsis", "installer", true},
        {std::string(252, 'a') + ".exe", "nsis", "installer", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name + " " + c.format + "/" + c.role);
        EXPECT_EQ(isValidArtifactName(c.name, c.format, c.role), c.expected);
    }
}

TEST(IsSha256Hex, ExactlySixtyFourLowerCaseHexDigits) {
    const std::string valid(64, 'a');
    EXPECT_TRUE(isSha256Hex(valid));
    // Sixteen digits repeated four times give 64 characters and cover the whole allowed set.
    EXPECT_TRUE(isSha256Hex("0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef"));
    EXPECT_FALSE(isSha256Hex(std::string(63, 'a')));
    EXPECT_FALSE(isSha256Hex(std::string(65, 'a')));
    // The length is right here, so only the last character can cause the refusal.
    EXPECT_FALSE(isSha256Hex(std::string(63, 'a') + "A"));
    EXPECT_FALSE(isSha256Hex(std::string(63, 'a') + "g"));
    EXPECT_FALSE(isSha256Hex(""));
}

TEST(CheckUrl, NormalAndTestMode) {
    constexpr const char* kCharacters = "版本清单无效：URL 含无效字符";
    constexpr const char* kShape = "版本清单无效：URL 必须为无凭据、无片段的绝对地址";
    constexpr const char* kPort = "版本清单无效：URL 端口无效";
    constexpr const char* kHttps = "版本清单无效：URL 必须使用 HTTPS";
    constexpr const char* kTestOnly = "版本清单无效：测试 URL 仅允许 http://127.0.0.1";
    struct Case {
        std::string url;
        bool testMode;
        const char* expected;  // nullptr: accepted
    };
    const Case cases[] = {
        {"https://cdn.vantrell.example/releases/1.2.0/setup.exe", false, nullptr},
        {"https://cdn.vantrell.example/a?sig=abc&exp=1", false, nullptr},
        {"https://cdn.vantrell.example:443/a", false, nullptr},
        {"https://cdn.vantrell.example:65535/a", false, nullptr},
        {"https://cdn.vantrell.example/", false, nullptr},
        {"", false, kCharacters},
        {"https://cdn.vantrell.example/a b", false, kCharacters},
        {"https://cdn.vantrell.example/\xE7\x89\x88", false, kCharacters},
        {"https://cdn.vantrell.example/a\\b", false, kCharacters},
        {"https://cdn.vantrell.example/a\tb", false, kCharacters},
        {"https://cdn.vantrell.example/a\x7F", false, kCharacters},
        {"https://cdn.vantrell.example/" + std::string(8192, 'a'), false, kCharacters},
        {"https://user@cdn.vantrell.example/a", false, kShape},
        {"https://user:pw@cdn.vantrell.example/a", false, kShape},
        {"https://@cdn.vantrell.example/a", false, kShape},
        {"https://cdn.vantrell.example/a#part", false, kShape},
        {"https://cdn.vantrell.example/a#", false, kShape},
        {"https://cdn.vantrell.example", false, kShape},
        {"https://cdn.vantrell.example?a=1", false, kShape},
        {"https:///a", false, kShape},
        {"https:cdn.vantrell.example/a", false, kShape},
        {"/releases/a", false, kShape},
        {"https://cdn.vantrell.example:8a/a", false, kShape},
        {"https://cdn.vantrell.example:0/a", false, kPort},
        {"https://cdn.vantrell.example:65536/a", false, kPort},
        {"https://cdn.vantrell.example:99999999999999999999/a", false, kPort},
        {"https://cdn.vantrell.example:/a", false, kPort},
        {"http://cdn.vantrell.example/a", false, kHttps},
        {"HTTPS://cdn.vantrell.example/a", false, kHttps},
        {"ftp://cdn.vantrell.example/a", false, kHttps},
        {"//cdn.vantrell.example/a", false, kHttps},
        {"http://127.0.0.1/a", false, kHttps},
        {"http://127.0.0.1/a", true, nullptr},
        {"http://127.0.0.1:1/a", true, nullptr},
        {"http://127.0.0.1:65535/a?x=1", true, nullptr},
        {"http://127.0.0.1:0/a", true, kPort},
        {"http://localhost:8080/a", true, kTestOnly},
        {"http://127.0.0.2/a", true, kTestOnly},
        {"http://127.000.0.1/a", true, kTestOnly},
        {"https://127.0.0.1/a", true, kTestOnly},
        {"HTTP://127.0.0.1/a", true, kTestOnly},
        {"http://user@127.0.0.1/a", true, kShape},
    };
    for (const Case& c : cases) {
        // The cut keeps the 8221-character URL from flooding a failure report; substr returns
        // shorter URLs whole.
        SCOPED_TRACE(c.url.substr(0, 80));
        SCOPED_TRACE(c.testMode);
        const auto error = failureOf([&] { checkUrl(c.url, c.testMode); });
        if (c.expected == nullptr) {
            EXPECT_FALSE(error.has_value()) << error->what();
        } else {
            expectManifestInvalid(error, c.expected);
        }
    }
}

}  // namespace
}  // namespace installer
