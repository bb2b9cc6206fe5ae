#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>

#include "platform/hash.h"
#include "platform/support/trusted_test_root.h"
#include "platform/support/wine_host.h"
#include "platform/trust.h"
#include "support/signed_fixtures.h"

namespace installer {
namespace {

using platform::AuthenticodeVerification;
using test_support::signedFixture;
using test_support::signedFixtureRoot;

// Fixtures whose result rests on a check Wine's WinVerifyTrust does not make: it accepts a chain
// to a root that is in no store (and a signer without the code-signing usage, or an expired one).
constexpr const char* kChainRows[] = {"signed-by-untrusted-root.exe"};

bool restsOnTheChain(const std::string& name) {
    return std::find(std::begin(kChainRows), std::end(kChainRows), name) != std::end(kChainRows);
}

class Authenticode : public ::testing::Test {
  protected:
    // The test root is what the machine trusts: passed to the Linux verifier, placed in the
    // machine's root store for the Windows one.
    void SetUp() override { ASSERT_TRUE(test_support::trustTestRoot(signedFixtureRoot())); }

    static AuthenticodeVerification verify(const std::string& name) {
        return platform::verifyAuthenticode(signedFixture(name), {signedFixtureRoot()});
    }
    static void expectResult(const std::string& name, bool trusted) {
        SCOPED_TRACE(name);
        const auto result = verify(name);
        EXPECT_EQ(result.status == AuthenticodeVerification::Status::Trusted, trusted);
        EXPECT_EQ(result.signerCertificate.empty(), !trusted);
    }
};

// Every fixture gives the result it was made for (the Linux verifier's tests also hold each one
// against a reference verifier), so the two implementations agree on each.
TEST_F(Authenticode, GivesEveryFixtureTheResultItWasMadeFor) {
    const auto fixtures = test_support::signedFixtureExpectations();
    ASSERT_GE(fixtures.size(), 10u);
    for (const auto& [name, trusted] : fixtures) {
        if (test_support::runsOnWine() && restsOnTheChain(name)) {
            continue;  // RefusesAChainToARootInNoStore says why
        }
        expectResult(name, trusted);
    }
}

TEST_F(Authenticode, RefusesAChainToARootInNoStore) {
    if (test_support::runsOnWine()) {
        GTEST_SKIP() << "Wine's WinVerifyTrust accepts a chain to a root that is in no store";
    }
    for (const char* name : kChainRows) {
        expectResult(name, false);
    }
}

TEST_F(Authenticode, HandsOverTheSignerCertificateOfThePublisher) {
    const auto result = verify("signed-good.exe");
    ASSERT_EQ(result.status, AuthenticodeVerification::Status::Trusted);
    const auto digest =
        platform::sha256Once(result.signerCertificate.data(), result.signerCertificate.size());
    ASSERT_TRUE(digest.has_value());
    EXPECT_EQ(platform::digestText(*digest), test_support::signedFixturePublisherFingerprint());
}

TEST_F(Authenticode, AFileThatCannotBeOpenedIsUnreadable) {
    EXPECT_EQ(verify("no-such-program.exe").status, AuthenticodeVerification::Status::Unreadable);
    EXPECT_EQ(verify("").status, AuthenticodeVerification::Status::Unreadable);  // the folder
}

}  // namespace
}  // namespace installer
