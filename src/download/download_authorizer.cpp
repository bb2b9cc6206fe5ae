/*
 * Requests a signed download address with one POST and turns its ending into an outcome.
 * authorize() makes its checks first and throws on failure; from start() on, results arrive only
 * through the two hooks the constructor installs on the shared bounded request. The manifest
 * address saved by authorize() is read again when the answer is judged, so a second call during a
 * running request would replace it too early.
 */
#include "download/download_authorizer.h"

#include <algorithm>
#include <utility>

#include <nlohmann/json.hpp>

#include "download/authorization_response.h"
#include "download/download_failures.h"
#include "foundation/sha256.h"
#include "foundation/value_rules.h"
#include "platform/web_policy.h"

namespace installer {

namespace {

constexpr std::size_t kMaxAnswerBytes = 65536;
constexpr std::string_view kAuthorizationPath = "/installer/v1/download-url";

using namespace download_failures;
using namespace foundation_failures;

// Goes by the first hyphen anywhere in the text: "1.2.0-beta.1" counts as a prerelease, "1.2.0"
// does not.
bool isPrerelease(const std::string& version) {
    return version.find('-') != std::string::npos;
}

// An empty token already fails on its length, so authorize() needs no separate test for a token
// that was not supplied.
bool isPreviewToken(const std::string& token) {
    return token.size() == 64 && std::ranges::all_of(token, [](char c) {
               return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
           });
}

}  // namespace

DownloadAuthorizer::DownloadAuthorizer(std::string apiBase, bool testEntry, std::int32_t timeoutMs,
                                       std::string previewToken)
    : apiBase_(std::move(apiBase)),
      testEntry_(testEntry),
      timeoutMs_(timeoutMs),
      previewToken_(std::move(previewToken)),
      request_(kMaxAnswerBytes, {answerTooLarge(), authorizationTimedOut()}) {
    // A returned failure ends the request before any answer is judged; returning nothing lets it
    // go on.
    request_.onActive = [](const platform::WebRequest& request) -> std::optional<PreflightError> {
        if (!platform::refuseRedirects(request)) {
            return authorizationRedirectPolicyFailed();
        }
        if (!platform::removeStackAcceptHeader(request)) {
            return acceptPolicyFailed();
        }
        return std::nullopt;
    };
    // Capturing this relies on the object never being copied or moved, which the deleted copy
    // operations ensure.
    request_.onEnded = [this](BoundedRequest::Ending ending) { onEnded(std::move(ending)); };
}

std::optional<std::string> DownloadAuthorizer::requestUrl(const std::string& apiBase,
                                                          bool testEntry) {
    // An origin: scheme "://" authority, then nothing or a single "/"; no query, no fragment.
    const auto schemeEnd = apiBase.find("://");
    if (schemeEnd == std::string::npos || apiBase.find_first_of("?#") != std::string::npos) {
        return std::nullopt;
    }
    const auto pathStart = apiBase.find('/', schemeEnd + 3);
    if (pathStart != std::string::npos && pathStart != apiBase.size() - 1) {
        return std::nullopt;
    }
    // Cutting at pathStart drops a trailing slash so that it is not doubled; without one, npos
    // keeps the whole text.
    std::string url = apiBase.substr(0, pathStart) + std::string(kAuthorizationPath);
    try {
        checkUrl(url, testEntry);
    } catch (const PreflightError&) {
        return std::nullopt;
    }
    return url;
}

void DownloadAuthorizer::authorize(const PreflightResult& result, const ManifestFile& file) {
    const std::optional<std::string> url = requestUrl(apiBase_, testEntry_);
    if (!url) {
        throw apiInvalid();
    }
    const bool prerelease = isPrerelease(result.version);
    if (prerelease && !isPreviewToken(previewToken_)) {
        throw previewTokenMissing();
    }
    if (!request_.sessionOpened()) {
        throw networkServiceUnavailable();
    }
    // nlohmann::json keeps object members sorted by name; dump() writes them compactly.
    const nlohmann::json body = {{"arch", result.package.arch},
                                 {"manifest_sha256", sha256Hex(result.manifest_text)},
                                 {"name", file.name},
                                 {"platform", result.package.platform},
                                 {"version", result.version}};
    platform::WebRequest request = request_.create(*url);
    if (!request.isOk()) {
        throw authorizationRequestNotCreated();
    }
    request.setMethod("POST");
    request.setData(body.dump(), "application/json");
    request.setHeader("Accept", "application/json");
    // A token configured for previews is not sent along with a stable version.
    if (prerelease) {
        request.setHeader("X-KS-Preview-Token", previewToken_);
    }
    // Saved before start(), because onEnded() compares the answer with it.
    manifestUrl_ = file.url;
    request_.start(timeoutMs_);
}

void DownloadAuthorizer::cancel() {
    request_.abort(authorizationCancelled());
}

void DownloadAuthorizer::onEnded(BoundedRequest::Ending ending) {
    AuthorizeOutcome outcome;
    // A failure of the request itself wins, and whatever arrived of the body is then not judged.
    if (ending.failure) {
        outcome.error = std::move(ending.failure);
    } else {
        AuthorizationResponse answer{ending.state == platform::WebRequest::State::Completed,
                                     ending.response.status(),
                                     ending.response.header("Retry-After"), std::move(ending.body)};
        outcome =
            judgeAuthorizationResponse(answer, manifestUrl_, std::chrono::steady_clock::now());
    }
    if (onOutcome) {
        onOutcome(outcome);
    }
}

}  // namespace installer
