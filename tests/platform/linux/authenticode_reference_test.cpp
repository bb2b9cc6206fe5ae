#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "platform/trust.h"
#include "support/signed_fixtures.h"

// The Linux host's own verifier held against a reference verifier, and the roots it is given.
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

// The reference verifier gives every fixture the result it was made for, as ours does.
TEST(AuthenticodeReference, AgreesWithOursOnEveryFixture) {
    const auto fixtures = test_support::signedFixtureExpectations();
    ASSERT_GE(fixtures.size(), 10u);
    for (const auto& [name, trusted] : fixtures) {
        SCOPED_TRACE(name);
        EXPECT_EQ(osslsigncodeTrusts(signedFixture(name)), trusted);
    }
}

// The fixtures' root is trusted only when passed: the system bundle does not hold it.
TEST(AuthenticodeReference, TrustsNoRootBeyondTheSystemsUnlessGivenOne) {
    const auto result = platform::verifyAuthenticode(signedFixture("signed-good.exe"), {});
    EXPECT_EQ(result.status, AuthenticodeVerification::Status::Untrusted);
    EXPECT_TRUE(result.signerCertificate.empty());
    const auto wrongRoot = platform::verifyAuthenticode(signedFixture("signed-good.exe"),
                                                        {signedFixture("missing-root.pem")});
    EXPECT_EQ(wrongRoot.status, AuthenticodeVerification::Status::Untrusted);
}

}  // namespace
}  // namespace installer
