#pragma once

#include <functional>
#include <optional>
#include <string>

#include "foundation/bounded_request.h"
#include "foundation/preflight_error.h"
#include "foundation/preflight_records.h"
#include "preflight/preflight_config.h"

namespace installer {

// One fetch of the release manifest: a GET of feed_url with exactly the headers "Accept",
// "Cache-Control" and "Pragma", never following a redirect, refusing a body above 1 MiB, bounded
// as a whole by fetch_timeout_ms, cancellable. A fetch ends with a validated manifest and its
// text exactly as received, or with a failure.
//
// Failures found before anything is sent are returned by start(): "os-too-old",
// "feed-unconfigured", the URL failures ("manifest-invalid") and "network-unavailable". The rest
// end the fetch through onEnded: "network-policy", "manifest-invalid" (over 1 MiB, or the
// manifest's own rules), "network-timeout", "cancelled", "proxy-auth", "network-auth",
// "no-version", "manifest-redirect", "network-error", "release-channel".
//
// Every operation and callback runs on the GUI thread; onEnded is never called from inside
// start() or cancel().
class ManifestFetch {
  public:
    struct Result {
        std::optional<ReleaseManifest> manifest;  // set when the fetch succeeded
        std::string text;                         // the manifest's text, with the manifest
        std::optional<PreflightError> failure;    // set when it failed
    };

    // Called once for every fetch that start() began, when it has ended.
    std::function<void(Result)> onEnded;

    // `config` (not owned) must outlive the fetch.
    explicit ManifestFetch(const PreflightConfig& config);

    // Starts a fetch unless one is active. Returns the failure that prevented the start, if any.
    std::optional<PreflightError> start();
    // Ends the active fetch with "cancelled" "已取消获取版本。" unless it is already ending.
    void cancel();
    bool active() const { return request_.active(); }

  private:
    void onRequestEnded(BoundedRequest::Ending ending);

    const PreflightConfig& config_;
    BoundedRequest request_;
};

}  // namespace installer
