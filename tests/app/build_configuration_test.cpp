// The fixed configuration of both executables and the records built from it.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "app/build_configuration.h"
#include "app/startup_configuration.h"

// build_configuration.cpp is compiled only into the two executables, once per flavour. Compile
// it here both ways, each into a namespace of its own; the build's own cache values are not
// passed, so the test entry shows the defaults the file falls back to.
namespace production_build {
using namespace ::installer;
#define VANTRELL_TEST_ENTRY_BUILD 0
#include "app/build_configuration.cpp"
#undef VANTRELL_TEST_ENTRY_BUILD
}  // namespace production_build

namespace test_entry_build {
using namespace ::installer;
#define VANTRELL_TEST_ENTRY_BUILD 1
#include "app/build_configuration.cpp"
#undef VANTRELL_TEST_ENTRY_BUILD
}  // namespace test_entry_build

namespace installer {
namespace {

bool isLowerHexDigest(const std::string& text) {
    return text.size() == 64 && text.find_first_not_of("0123456789abcdef") == std::string::npos;
}

// SHA-256 of a PEM certificate's DER encoding, as openssl computes it.
std::string certificateFingerprint(const std::filesystem::path& pem) {
    const std::string command = "openssl x509 -in '" + pem.string() + "' -outform DER | sha256sum";
    std::FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) {
        return "";
    }
    char buffer[128] = {};
    const std::size_t count = std::fread(buffer, 1, sizeof buffer - 1, pipe);
    pclose(pipe);
    return std::string(buffer, count).substr(0, 64);
}

const HostPlatform kPlatform{"windows", "x64", "10.0.19045"};

TEST(BuildConfiguration, ProductionRecordsCarryTheShippedValues) {
    const BuildConfiguration build = production_build::installer::thisBuildConfiguration();
    EXPECT_EQ(build.applicationName, "VantrellInstaller");
    EXPECT_EQ(build.vendorName, "Vantrell");
    EXPECT_TRUE(build.extraTrustedRoots.empty());

    const PreflightConfig preflight = makePreflightConfig(build, kPlatform, "/cache/root");
    EXPECT_EQ(preflight.feed_url, "https://download.vantrell.example/installer/prod/stable.json");
    EXPECT_FALSE(preflight.test_entry);
    EXPECT_EQ(preflight.installer_version, "0.4.0");
    EXPECT_EQ(preflight.platform.os_version, "10.0.19045");
    EXPECT_EQ(preflight.cache_dir, std::filesystem::path("/cache/root"));
    EXPECT_EQ(preflight.fetch_timeout_ms, 15000u);
    EXPECT_EQ(preflight.product_id, "kestrin-vantrell");
    EXPECT_EQ(preflight.channel, "stable");

    const DownloadConfig download = makeDownloadConfig(build);
    EXPECT_FALSE(download.testEntry);
    EXPECT_EQ(download.apiBase, "https://api.vantrell.example");
    EXPECT_EQ(download.previewToken, "");
    EXPECT_EQ(download.stallTimeoutMs, 15000);
    EXPECT_EQ(download.retryBaseDelayMs, 1000);

    const ProductIdentity identity = makeProductIdentity(build);
    EXPECT_EQ(identity.productId, "kestrin-vantrell");
    EXPECT_TRUE(isLowerHexDigest(identity.publisherFingerprint)) << identity.publisherFingerprint;
    EXPECT_TRUE(identity.previousPublisherFingerprints.empty());

    // Production signature checks trust the system's roots only.
    EXPECT_TRUE(makeWindowsBackendSettings(build).extraTrustedRoots.empty());
}

TEST(BuildConfiguration, TestEntryDiffersOnlyInEndpointsAndSigner) {
    const BuildConfiguration production = production_build::installer::thisBuildConfiguration();
    const BuildConfiguration test = test_entry_build::installer::thisBuildConfiguration();

    EXPECT_TRUE(test.testEntry);
    EXPECT_EQ(test.feedUrl, "http://127.0.0.1:47631/installer/prod/stable.json");
    EXPECT_EQ(test.apiBase, "http://127.0.0.1:47631");
    EXPECT_TRUE(makePreflightConfig(test, kPlatform, "/c").test_entry);
    EXPECT_TRUE(makeDownloadConfig(test).testEntry);
    // The test entry's signer root reaches the install backend's signature checks.
    std::vector<std::filesystem::path> roots(test.extraTrustedRoots.begin(),
                                             test.extraTrustedRoots.end());
    EXPECT_EQ(makeWindowsBackendSettings(test).extraTrustedRoots, roots);

    // The demo signer is pinned, and it is never the production publisher.
    EXPECT_TRUE(isLowerHexDigest(test.publisherFingerprint));
    EXPECT_NE(test.publisherFingerprint, production.publisherFingerprint);

    // Everything else is the production configuration.
    EXPECT_EQ(test.applicationName, production.applicationName);
    EXPECT_EQ(test.vendorName, production.vendorName);
    EXPECT_EQ(test.installerVersion, production.installerVersion);
    EXPECT_EQ(test.productId, production.productId);
    EXPECT_EQ(test.channel, production.channel);
    EXPECT_EQ(test.previewToken, production.previewToken);
    EXPECT_EQ(test.fetchTimeoutMs, production.fetchTimeoutMs);
    EXPECT_EQ(test.stallTimeoutMs, production.stallTimeoutMs);
    EXPECT_EQ(test.retryBaseDelayMs, production.retryBaseDelayMs);
    EXPECT_EQ(test.previousPublisherFingerprints, production.previousPublisherFingerprints);
}

TEST(BuildConfiguration, PinnedDemoFingerprintIsThatOfTheDemoPublisherCertificate) {
    // Replacing the demo certificates without updating the pinned value would make every demo
    // package fail its signature check.
    const std::filesystem::path certificate = std::filesystem::path(__FILE__).parent_path() /
                                              "../../tools/demo-release/certificates" /
                                              "demo-publisher.pem";
    ASSERT_TRUE(std::filesystem::exists(certificate)) << certificate;
    EXPECT_EQ(test_entry_build::installer::thisBuildConfiguration().publisherFingerprint,
              certificateFingerprint(certificate));
}

}  // namespace
}  // namespace installer
