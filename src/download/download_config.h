#pragma once

#include <cstdint>
#include <string>

namespace installer {

// Fixed configuration of the download service, built once at start-up from the values this
// executable was built with. A plain value: the service keeps its own copy.
struct DownloadConfig {
    // Test mode of the URL rules (http on 127.0.0.1 only) and downloading without authorization.
    bool testEntry = false;
    // Origin of the download-authorization API, without path; empty means no authorizer.
    std::string apiBase;
    // Preview access token handed to the authorizer; normally empty.
    std::string previewToken;
    // A running request fails when no data arrived for longer than this, in milliseconds.
    std::int32_t stallTimeoutMs = 15000;
    // Unit of the exponential back-off between retries, in milliseconds.
    std::int32_t retryBaseDelayMs = 1000;
};

}  // namespace installer
