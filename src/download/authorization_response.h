#pragma once

#include <chrono>
#include <string>
#include <string_view>

#include "download/download_grant.h"

namespace installer {

// What an authorization request ended with, as far as judging it needs.
struct AuthorizationResponse {
    // The transfer completed (the whole body arrived).
    bool completed = false;
    // HTTP status; 0 when no response arrived.
    int status = 0;
    // Value of "Retry-After", empty when absent.
    std::string retryAfter;
    // The body received (at most 64 KiB; the size limit is the caller's).
    std::string body;
};

// Judges a finished authorization request made for the manifest URL `manifestUrl`: the status
// rules first ("authorize-network", "authorize-limited" with the 1-6 digit "Retry-After" also in
// retryAfterSeconds, "proxy-auth", "authorize-gateway", "authorize-closed", "preview-access",
// "authorize-http"), then for a completed 200 the body contract ("authorize-invalid": not JSON,
// no "data" object, members other than exactly "url", "expires_at" of the shape
// "dddd-dd-ddTdd:dd:ddZ" and "ttl_seconds" an unsigned integer 1..86400, or a key repeated in
// any object of the answer) and the URL binding
// (the URL must be `manifestUrl` + "?sign=" + 1..256 of [A-Za-z0-9-], and `manifestUrl` must
// carry no "?" nor "#"). A grant is stamped with `now`. Returns the outcome; never raises.
// Pure; any thread.
AuthorizeOutcome judgeAuthorizationResponse(const AuthorizationResponse& response,
                                            std::string_view manifestUrl,
                                            std::chrono::steady_clock::time_point now);

}  // namespace installer
