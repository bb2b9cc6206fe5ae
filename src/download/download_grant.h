#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include "foundation/preflight_error.h"

namespace installer {

// One signed download URL handed out by the download-authorization API.
struct DownloadGrant {
    // The file's URL in the manifest, the one the grant was asked for.
    std::string manifestUrl;
    // The URL to download from: manifestUrl + "?sign=" + signature.
    std::string signedUrl;
    // When the answer was accepted.
    std::chrono::steady_clock::time_point receivedAt;
    // Lifetime granted by the API, 1..86400 seconds from receivedAt.
    std::int32_t ttlSeconds = 0;
};

// How one authorization ended: exactly one of grant and error is present.
struct AuthorizeOutcome {
    std::optional<DownloadGrant> grant;
    std::optional<PreflightError> error;
    // The "Retry-After" seconds of a 429 answer when usable; -1 otherwise.
    std::int32_t retryAfterSeconds = -1;
};

}  // namespace installer
