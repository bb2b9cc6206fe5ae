/*
 * Downloads the release manifest and turns the outcome into a validated manifest or a failure.
 * start() checks the configuration, builds the request and sets it going; the end comes back
 * through onRequestEnded, where a failure of the transfer itself counts first, then the HTTP
 * status, then the content. The end callback holds this object's address, so the object must stay
 * in place while a request can end.
 */
#include "preflight/manifest_fetch.h"

#include <utility>

#include "foundation/value_rules.h"
#include "platform/web_policy.h"
#include "preflight/preflight_failures.h"
#include "preflight/release_manifest.h"

namespace installer {

namespace {

using State = platform::WebRequest::State;

using namespace foundation_failures;
using namespace preflight_failures;

// The failure rules for a request that ended in `state` with `response`, in their order.
std::optional<PreflightError> judgeResponse(State state, const platform::WebResponse& response) {
    const int status = response.status();
    // Tested before the Unauthorized state, so a 407 that arrives with that state is blamed on the
    // proxy and not on the feed.
    if (status == 407) {
        return proxyAuthentication();
    }
    if (state == State::Unauthorized) {
        return feedAuthentication();
    }
    if (status == 204 || status == 404) {
        return noPublishedVersion();
    }
    if (status >= 300 && status <= 399) {
        return feedRedirected();
    }
    if (status == 401) {
        return feedAuthentication();
    }
    // Both conditions are needed: a 200 whose transfer failed, or a completed 206 or 500, falls
    // through to fetchFailed.
    if (state == State::Completed && status == 200) {
        return std::nullopt;
    }
    return fetchFailed();
}

}  // namespace

ManifestFetch::ManifestFetch(const PreflightConfig& config)
    : config_(config), request_(kMaxManifestBytes, {manifestTooLarge(), fetchTimedOut()}) {
    request_.onActive = [](const platform::WebRequest& request) -> std::optional<PreflightError> {
        if (!platform::refuseRedirects(request)) {
            return manifestRedirectPolicyFailed();
        }
        return std::nullopt;
    };
    request_.onEnded = [this](BoundedRequest::Ending ending) { onRequestEnded(std::move(ending)); };
}

std::optional<PreflightError> ManifestFetch::start() {
    // The empty result also covers a fetch already under way, so it does not prove that a new one
    // began.
    if (request_.active()) {
        return std::nullopt;
    }
    try {
        checkOsBaseline(config_.platform);
        if (config_.feed_url.empty()) {
            throw feedUnconfigured();
        }
        checkUrl(config_.feed_url, config_.test_entry);
        if (!request_.sessionOpened()) {
            throw networkServiceUnavailable();
        }
        platform::WebRequest request = request_.create(config_.feed_url);
        if (!request.isOk()) {
            throw manifestRequestNotCreated();
        }
        request.setHeader("Accept", "application/json");
        request.setHeader("Cache-Control", "no-cache, no-store");
        request.setHeader("Pragma", "no-cache");
    } catch (const PreflightError& error) {
        // Nothing was sent, so the caller gets the failure here and onEnded is not called.
        return error;
    }
    request_.start(config_.fetch_timeout_ms);
    return std::nullopt;
}

void ManifestFetch::cancel() {
    request_.abort(fetchCancelled());
}

void ManifestFetch::onRequestEnded(BoundedRequest::Ending ending) {
    Result result;
    result.failure = std::move(ending.failure);
    if (!result.failure) {
        result.failure = judgeResponse(ending.state, ending.response);
    }
    if (!result.failure) {
        try {
            // The address that answered must meet the same rules as the configured one.
            checkUrl(ending.response.url(), config_.test_entry);
            ReleaseManifest manifest =
                parseManifest(ending.body, config_.test_entry, config_.product_id);
            if (!config_.channel.empty()) {
                checkChannel(manifest.version, config_.channel);
            }
            // Stored after the channel check, so a refused manifest does not reach the result. The
            // body is moved last because parseManifest reads it.
            result.manifest = std::move(manifest);
            result.text = std::move(ending.body);
        } catch (const PreflightError& error) {
            result.failure = error;
        }
    }
    if (onEnded) {
        onEnded(std::move(result));
    }
}

}  // namespace installer
