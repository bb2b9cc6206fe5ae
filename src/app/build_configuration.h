#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace installer {

// Every setting the installer is built with. There is no command line and no configuration
// file: each executable carries exactly one of these, filled in when it is built (the
// production installer, or its test-entry twin that talks to a local demo release). The rest of
// the program receives it as a value and never asks which build it is.
struct BuildConfiguration {
    // Toolkit application and vendor names; the application name places the per-user data
    // directory ("VantrellInstaller").
    std::string applicationName;
    std::string vendorName;

    // This program's own version ("0.4.0").
    std::string installerVersion;
    // Product identifier ("kestrin-vantrell"); the manifest, the package's version resource and
    // the install record must name it.
    std::string productId;
    // Release channel this installer belongs to ("stable").
    std::string channel;

    // URL of the channel's release manifest (path /installer/prod/stable.json).
    std::string feedUrl;
    // Origin of the download-authorization API, without path.
    std::string apiBase;
    // Preview access token handed to the authorizer; empty in shipped builds.
    std::string previewToken;
    // Test mode: feed, API and artifact URLs must be http on 127.0.0.1 instead of https.
    bool testEntry = false;

    std::uint32_t fetchTimeoutMs = 15000;
    std::int32_t stallTimeoutMs = 15000;
    std::int32_t retryBaseDelayMs = 1000;

    // SHA-256 of the publisher's code-signing certificate (64 lower-case hexadecimal characters)
    // and earlier publisher fingerprints (carried, never consulted).
    std::string publisherFingerprint;
    std::vector<std::string> previousPublisherFingerprints;
    // PEM files of extra root certificates that signature checks trust in addition to the
    // system's; only a test-entry build names one (the root of the demo signing certificate).
    std::vector<std::string> extraTrustedRoots;
};

// The configuration of the running executable. Defined in build_configuration.cpp, which is
// compiled into each executable (never into the library) with VANTRELL_TEST_ENTRY_BUILD set to
// 0 or 1. Pure: no I/O, no failure.
BuildConfiguration thisBuildConfiguration();

}  // namespace installer
