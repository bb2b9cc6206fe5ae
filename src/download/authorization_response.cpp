/*
 * Turns a finished authorization request into either a download grant or an error. The HTTP status
 * is judged first, and the body is read only for a completed 200. Parsing then checks the JSON
 * members and that the signed URL belongs to the requested manifest; it reports failure by
 * throwing, which the public function converts back into the outcome's error.
 */
#include "download/authorization_response.h"

#include <algorithm>
#include <limits>

#include <nlohmann/json.hpp>

#include "download/download_failures.h"
#include "foundation/checked_json.h"

namespace installer {

namespace {

using namespace download_failures;

// Also keeps the lifetime within std::int32_t, which the cast at the end of grantFrom relies on.
constexpr std::int64_t kMaxTtlSeconds = 86400;
// Counts only the characters after "?sign=".
constexpr std::size_t kMaxSignatureLength = 256;

// A plain range test does not depend on the locale and accepts negative char values, unlike
// std::isdigit.
bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

// 1 to 6 ASCII digits, leading zeros allowed.
int retryAfterSeconds(std::string_view value) {
    // Six digits give at most 999999, so the sum below cannot overflow. An absent value, a date or
    // "1234567" yields -1, which stays distinct from a valid "0".
    if (value.empty() || value.size() > 6 || !std::ranges::all_of(value, isDigit)) {
        return -1;
    }
    int seconds = 0;
    for (const char c : value) {
        // "120" builds up as 1, 12, 120.
        seconds = seconds * 10 + (c - '0');
    }
    return seconds;
}

// "dddd-dd-ddTdd:dd:ddZ": a digit wherever the pattern has "d", every other character as written.
bool hasTimestampShape(std::string_view text) {
    // Only the shape is tested, not the calendar: month "99" passes. The text does not enter the
    // grant, whose lifetime comes from ttl_seconds.
    constexpr std::string_view kPattern = "dddd-dd-ddTdd:dd:ddZ";
    if (text.size() != kPattern.size()) {
        return false;
    }
    for (std::size_t index = 0; index < text.size(); ++index) {
        if (kPattern[index] == 'd' ? !isDigit(text[index]) : text[index] != kPattern[index]) {
            return false;
        }
    }
    return true;
}

bool isSignatureCharacter(char c) {
    return isDigit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
}

// For a manifest URL M, "M?sign=ab-1" passes, while "M?sign=" fails as empty and "M?sign=a&b"
// fails on the "&". M may hold no "?" or "#" because the appended "?sign=" would then fall inside
// an existing query or fragment.
bool isBoundTo(std::string_view url, std::string_view manifestUrl) {
    constexpr std::string_view kSign = "?sign=";
    // The prefix test has to come before substr, which throws when the URL is shorter than the
    // manifest URL.
    if (manifestUrl.find_first_of("?#") != std::string_view::npos ||
        !url.starts_with(manifestUrl) || !url.substr(manifestUrl.size()).starts_with(kSign)) {
        return false;
    }
    const std::string_view signature = url.substr(manifestUrl.size() + kSign.size());
    return !signature.empty() && signature.size() <= kMaxSignatureLength &&
           std::ranges::all_of(signature, isSignatureCharacter);
}

// Returns nothing only for a completed 200. The status is examined before completeness, so a 429
// whose body was cut short still counts as limited. retryAfter is written for 429 alone, and is -1
// there when the header is unusable.
std::optional<PreflightError> statusFailure(const AuthorizationResponse& response,
                                            std::int32_t& retryAfter) {
    const int status = response.status;
    if (status == 0) {
        return authorizationConnectionFailed();
    }
    if (status == 429) {
        retryAfter = retryAfterSeconds(response.retryAfter);
        return authorizationLimited(retryAfter);
    }
    if (status == 407) {
        return foundation_failures::proxyAuthentication();
    }
    if (status == 500 || status == 502 || status == 504) {
        return authorizationGateway(status);
    }
    if (status == 503) {
        return authorizationClosed();
    }
    if (status == 403) {
        return previewAccessRevoked();
    }
    if (status != 200) {
        return authorizationHttp(status);
    }
    if (!response.completed) {
        return authorizationConnectionFailed();
    }
    return std::nullopt;
}

DownloadGrant grantFrom(std::string_view body, std::string_view manifestUrl,
                        std::chrono::steady_clock::time_point now) {
    // The parser keeps its own stack, so deep nesting within the 64 KiB limit is harmless and
    // only repeated keys are refused: with one, "exactly these members" would hold for whichever
    // copy the parser kept, not for what the server sent.
    const nlohmann::json root = [body] {
        try {
            return parseCheckedJson(body, std::numeric_limits<int>::max(),
                                    [](JsonRefusal) { throw answerContractBroken(); });
        } catch (const nlohmann::json::exception&) {
            throw answerNotJson();
        }
    }();
    // The order matters: operator[] on a const object requires the key to exist, so contains()
    // must have succeeded first.
    if (!root.is_object() || !root.contains("data") || !root["data"].is_object()) {
        throw answerMissingData();
    }
    const nlohmann::json& data = root["data"];
    const auto url = data.find("url");
    const auto expiresAt = data.find("expires_at");
    const auto ttl = data.find("ttl_seconds");
    // Three members in total, together with the three names found, rules out any extra one. Each
    // iterator is compared with end() before it is used. For the lifetime, -5, 60.0 and "60" fail
    // the type test, and 0 and 86401 fail the range.
    if (data.size() != 3 || url == data.end() || !url->is_string() || expiresAt == data.end() ||
        !expiresAt->is_string() || !hasTimestampShape(expiresAt->get_ref<const std::string&>()) ||
        ttl == data.end() || !ttl->is_number_unsigned() || ttl->get<std::uint64_t>() < 1 ||
        ttl->get<std::uint64_t>() > kMaxTtlSeconds) {
        throw answerContractBroken();
    }
    const std::string& signedUrl = url->get_ref<const std::string&>();
    if (!isBoundTo(signedUrl, manifestUrl)) {
        throw answerUrlNotBound();
    }
    return {std::string(manifestUrl), signedUrl, now,
            static_cast<std::int32_t>(ttl->get<std::uint64_t>())};
}

}  // namespace

AuthorizeOutcome judgeAuthorizationResponse(const AuthorizationResponse& response,
                                            std::string_view manifestUrl,
                                            std::chrono::steady_clock::time_point now) {
    AuthorizeOutcome outcome;
    // The 429 delay reaches the outcome through the reference argument, even though the call
    // reports a failure.
    if (std::optional<PreflightError> failure =
            statusFailure(response, outcome.retryAfterSeconds)) {
        outcome.error = std::move(failure);
        return outcome;
    }
    try {
        outcome.grant = grantFrom(response.body, manifestUrl, now);
    } catch (const PreflightError& error) {
        outcome.error = error;
    }
    return outcome;
}

}  // namespace installer
