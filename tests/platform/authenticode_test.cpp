#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "platform/hash.h"
#include "platform/trust.h"
#include "support/signed_fixtures.h"

namespace installer {
namespace {

using platform::AuthenticodeVerification;
using test_support::signedFixture;
using test_support::signedFixtureRoot;

bool osslsigncodeTrusts(const std::filesystem::path& program) {
    const std::string command =
        "env -u http_proxy -u https_proxy -u HTTP_PROXY -u HTTPS_PROXY "
        "osslsigncode verify -ignore-cdp -CAfile '" +
        signedFixtureRoot().string() + "' -in '" + program.string() + "' >/dev/null 2>&1";
    return std::system(command.c_str()) == 0;
}

// Every fixture gives the result it was made for, and the reference verifier agrees on it.
TEST(Authenticode, AgreesWithTheReferenceVerifierOnEveryFixture) {
    const auto fixtures = test_support::signedFixtureExpectations();
    ASSERT_GE(fixtures.size(), 10u);
    for (const auto& [name, trusted] : fixtures) {
        SCOPED_TRACE(name);
        const auto result =
            platform::verifyAuthenticode(signedFixture(name), {signedFixtureRoot()});
        EXPECT_EQ(result.status == AuthenticodeVerification::Status::Trusted, trusted);
        EXPECT_EQ(osslsigncodeTrusts(signedFixture(name)), trusted);
        EXPECT_EQ(result.signerCertificate.empty(), !trusted);
    }
}

TEST(Authenticode, HandsOverTheSignerCertificateOfThePublisher) {
    const auto result =
        platform::verifyAuthenticode(signedFixture("signed-good.exe"), {signedFixtureRoot()});
    ASSERT_EQ(result.status, AuthenticodeVerification::Status::Trusted);
    const auto digest =
        platform::sha256Once(result.signerCertificate.data(), result.signerCertificate.size());
    ASSERT_TRUE(digest.has_value());
    EXPECT_EQ(platform::digestText(*digest), test_support::signedFixturePublisherFingerprint());
}

// The fixtures' root is trusted only when passed: the system bundle does not hold it.
TEST(Authenticode, TrustsNoRootBeyondTheSystemsUnlessGivenOne) {
    const auto result = platform::verifyAuthenticode(signedFixture("signed-good.exe"), {});
    EXPECT_EQ(result.status, AuthenticodeVerification::Status::Untrusted);
    EXPECT_TRUE(result.signerCertificate.empty());
    const auto wrongRoot = platform::verifyAuthenticode(signedFixture("signed-good.exe"),
                                                        {signedFixture("missing-root.pem")});
    EXPECT_EQ(wrongRoot.status, AuthenticodeVerification::Status::Untrusted);
}

TEST(Authenticode, AFileThatCannotBeOpenedIsUnreadable) {
    const auto missing =
        platform::verifyAuthenticode(signedFixture("no-such-program.exe"), {signedFixtureRoot()});
    EXPECT_EQ(missing.status, AuthenticodeVerification::Status::Unreadable);
    const auto directory = platform::verifyAuthenticode(signedFixture(""), {signedFixtureRoot()});
    EXPECT_EQ(directory.status, AuthenticodeVerification::Status::Unreadable);
}

}  // namespace
}  // namespace installer
