// Feeds arbitrary authorization answers (status, completion, "Retry-After", body) to the judge
// of the download-authorization API's answer. It never raises; an outcome holds exactly one of
// grant and error, and a grant is bound to the manifest URL.
//
// Input: byte 0 bit 0 = completed, bit 1 = a manifest URL with a query; bytes 1-2 the status
// (big-endian, modulo 1000); byte 3 the length n of "Retry-After"; n bytes of it; the body.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "download/authorization_response.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 4) {
        return 0;
    }
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    installer::AuthorizationResponse response;
    response.completed = (data[0] & 1) != 0;
    const std::string manifestUrl = (data[0] & 2) != 0
                                        ? "http://127.0.0.1:8080/artifacts/1.0.0/Setup.exe?v=1"
                                        : "http://127.0.0.1:8080/artifacts/1.0.0/Setup.exe";
    response.status = ((data[1] << 8) | data[2]) % 1000;
    const std::size_t retryLength = std::min<std::size_t>(data[3], size - 4);
    response.retryAfter = std::string(input.substr(4, retryLength));
    response.body = std::string(input.substr(4 + retryLength));

    const installer::AuthorizeOutcome outcome = installer::judgeAuthorizationResponse(
        response, manifestUrl, std::chrono::steady_clock::now());
    if (outcome.grant.has_value() == outcome.error.has_value()) {
        std::abort();
    }
    if (outcome.grant && (!outcome.grant->signedUrl.starts_with(manifestUrl + "?sign=") ||
                          outcome.grant->ttlSeconds < 1 || outcome.grant->ttlSeconds > 86400)) {
        std::abort();
    }
    if (outcome.retryAfterSeconds != -1 && response.status != 429) {
        std::abort();
    }
    return 0;
}
