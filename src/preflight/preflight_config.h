#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

#include "preflight/host_platform.h"

namespace installer {

// Fixed configuration of the preflight service, built once at start-up from the values this
// executable was built with. A plain value: the service keeps its own copy.
struct PreflightConfig {
    // URL of the channel's release manifest; empty means no feed is configured.
    std::string feed_url;
    // Test mode of the URL rules: only http URLs on 127.0.0.1 are accepted, for the feed and for
    // artifact URLs.
    bool test_entry = false;
    // This program's own version ("0.4.0").
    std::string installer_version;
    // Operating system, architecture and version of the machine, probed at start-up.
    HostPlatform platform;
    // Root of the download cache.
    std::filesystem::path cache_dir;
    // Overall timeout of the manifest request, in milliseconds.
    std::uint32_t fetch_timeout_ms = 15000;
    // Product identifier the manifest must name ("kestrin-vantrell").
    std::string product_id;
    // Release channel this installer belongs to ("stable"); empty disables the channel check.
    std::string channel;
};

}  // namespace installer
