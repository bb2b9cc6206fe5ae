// The configuration fixed when this executable is built: the production installer
// (VANTRELL_TEST_ENTRY_BUILD=0) or its test-entry twin (=1) that installs from the local demo
// release. Only this file knows which one it is; it fills the record and nothing else.
#include "app/build_configuration.h"

#if VANTRELL_TEST_ENTRY_BUILD
#include <cstdlib>
#include <string_view>
#endif

#include "foundation/package_names.h"

#ifndef VANTRELL_TEST_ENTRY_BUILD
#error "VANTRELL_TEST_ENTRY_BUILD must be defined as 0 or 1"
#endif

#if VANTRELL_TEST_ENTRY_BUILD
// The build normally passes these; the defaults match tools/demo and the demo certificates.
#ifndef VANTRELL_TEST_ENTRY_PORT
#define VANTRELL_TEST_ENTRY_PORT 47631
#endif
#ifndef VANTRELL_DEMO_PUBLISHER_FINGERPRINT
#define VANTRELL_DEMO_PUBLISHER_FINGERPRINT \
    "9957fe070e1a4c926150731d49dd887b176574dd6a45d1ffefd9464d5559b00e"
#endif
#ifndef VANTRELL_TEST_ROOT_CERTIFICATE
#define VANTRELL_TEST_ROOT_CERTIFICATE ""
#endif
#define VANTRELL_STRINGIFY_VALUE(x) #x
#define VANTRELL_STRINGIFY(x) VANTRELL_STRINGIFY_VALUE(x)
#endif

namespace installer {

#if VANTRELL_TEST_ENTRY_BUILD
namespace {

// The local release server's port: VANTRELL_TEST_ENTRY_PORT from the environment when it is a
// port number (1-65535, digits only), so that tests can run their own server beside the demo;
// otherwise the port the build chose. Only the test entry reads it.
std::string testEntryPort() {
    const char* given = std::getenv("VANTRELL_TEST_ENTRY_PORT");
    if (given != nullptr) {
        const std::string_view text(given);
        bool digits = !text.empty() && text.size() <= 5;
        long value = 0;
        for (char c : text) {
            digits = digits && c >= '0' && c <= '9';
            value = digits ? value * 10 + (c - '0') : 0;
        }
        if (digits && value >= 1 && value <= 65535) {
            return std::to_string(value);
        }
    }
    return VANTRELL_STRINGIFY(VANTRELL_TEST_ENTRY_PORT);
}

}  // namespace
#endif

BuildConfiguration thisBuildConfiguration() {
    BuildConfiguration configuration;
    configuration.applicationName = "VantrellInstaller";
    configuration.vendorName = "Vantrell";
    configuration.installerVersion = std::string(kInstallerVersion);
    // The test entry installs the real product identity from the demo release: the default
    // install location, instance discovery and launch behave exactly as in production, and only
    // the endpoints and the trusted signer differ.
    configuration.productId = std::string(kProductId);
    configuration.channel = "stable";
    configuration.previewToken = "";
    configuration.fetchTimeoutMs = 15000;
    configuration.stallTimeoutMs = 15000;
    configuration.retryBaseDelayMs = 1000;
    configuration.previousPublisherFingerprints = {};

#if VANTRELL_TEST_ENTRY_BUILD
    const std::string origin = "http://127.0.0.1:" + testEntryPort();
    configuration.testEntry = true;
    configuration.feedUrl = origin + "/installer/prod/stable.json";
    configuration.apiBase = origin;
    configuration.publisherFingerprint = VANTRELL_DEMO_PUBLISHER_FINGERPRINT;
    const std::string testRoot = VANTRELL_TEST_ROOT_CERTIFICATE;
    if (!testRoot.empty()) {
        configuration.extraTrustedRoots.push_back(testRoot);
    }
#else
    configuration.testEntry = false;
    configuration.feedUrl = "https://download.vantrell.example/installer/prod/stable.json";
    configuration.apiBase = "https://api.vantrell.example";
    configuration.publisherFingerprint =
        "7df072f4af8deaebd0bf88599a7adc6f8c34d78579dca5f2079c2fd7dff316d5";
#endif
    return configuration;
}

}  // namespace installer
