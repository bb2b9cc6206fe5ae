/*
 * Copies build settings, and for the preflight also the probed platform and the chosen cache
 * directory, into separate records for the services. Each function fills a fresh record field by
 * field and returns it by value. They share no state, so they can be called in any order and
 * repeatedly. A field not assigned here keeps what the record's own initialisation gives it, so a
 * new setting takes effect only once it is copied here.
 */
#include "app/startup_configuration.h"

namespace installer {

PreflightConfig makePreflightConfig(const BuildConfiguration& build, const HostPlatform& platform,
                                    const std::filesystem::path& cacheDirectory) {
    PreflightConfig config;
    config.feed_url = build.feedUrl;
    config.test_entry = build.testEntry;
    config.installer_version = build.installerVersion;
    config.platform = platform;
    config.cache_dir = cacheDirectory;
    config.fetch_timeout_ms = build.fetchTimeoutMs;
    config.product_id = build.productId;
    config.channel = build.channel;
    return config;
}

DownloadConfig makeDownloadConfig(const BuildConfiguration& build) {
    DownloadConfig config;
    config.testEntry = build.testEntry;
    config.apiBase = build.apiBase;
    config.previewToken = build.previewToken;
    config.stallTimeoutMs = build.stallTimeoutMs;
    config.retryBaseDelayMs = build.retryBaseDelayMs;
    return config;
}

ProductIdentity makeProductIdentity(const BuildConfiguration& build) {
    ProductIdentity identity;
    identity.productId = build.productId;
    identity.publisherFingerprint = build.publisherFingerprint;
    identity.previousPublisherFingerprints = build.previousPublisherFingerprints;
    return identity;
}

WindowsBackendSettings makeWindowsBackendSettings(const BuildConfiguration& build) {
    WindowsBackendSettings settings;
    // Roots are appended in the build's order; an empty list adds nothing.
    for (const std::string& root : build.extraTrustedRoots) {
        settings.extraTrustedRoots.emplace_back(root);
    }
    return settings;
}

}  // namespace installer
