#pragma once

#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <wx/event.h>
#include <wx/timer.h>

#include "platform/web_request.h"
#include "platform/web_session.h"
#include "preflight/install_directory_lock.h"
#include "preflight/preflight_config.h"
#include "preflight/preflight_error.h"
#include "preflight/preflight_records.h"

namespace installer {

class StatusModel;

// Turns the user's choice of an install location into a PreflightResult. This half fetches the
// release manifest of the configured channel and keeps it for the preflight run: one GET of
// feed_url with exactly the headers "Accept", "Cache-Control" and "Pragma", never following a
// redirect, refusing a body above 1 MiB, bounded as a whole by fetch_timeout_ms, cancellable.
//
// A fetch ends with a validated manifest (manifest(), manifestText()) or a stored fetch failure
// (fetchFailure()). A failure is published to the status model (phase Error) only once a run has
// been requested (startPreflight); until then it waits in the fetch failure.
//
// Everything runs on the GUI thread: the request's notifications, the timeout timer and every
// operation. Nothing blocks.
class PreflightService : public wxEvtHandler {
  public:
    std::function<void()> onStopped;
    std::function<void(const std::wstring&)> onLocationSuggested;
    std::function<void(std::shared_ptr<const PreflightResult>)> onPreflightReady;

    // Creates the HTTP session and the timeout timer; publishes to statusModel (not owned), which
    // must outlive the service.
    PreflightService(StatusModel* statusModel, PreflightConfig config);
    // Stops the worker and the timer, releases the lock; a request in flight ends silently.
    ~PreflightService() override;

    // Starts fetching the manifest unless a request is active, the worker runs or a manifest is
    // held. Raises nothing: "os-too-old", "feed-unconfigured", the URL failures
    // ("manifest-invalid") and "network-unavailable" become the fetch failure (and are reported
    // when a run was requested). The rest arrives through the request's notifications:
    //   "network-policy", "manifest-invalid" (over 1 MiB, or the manifest's own rules),
    //   "network-timeout", "cancelled", "proxy-auth", "network-auth", "no-version",
    //   "manifest-redirect", "network-error", "release-channel".
    void fetchManifest();

    // Asks for a preflight run at `location`: publishes Fetching, then runs with the held manifest,
    // reports a stored fetch failure, or fetches (a fetch in flight starts the run when it ends).
    // Ignored while the worker runs or a lock is held.
    void startPreflight(const std::wstring& location);

    // Cancels what runs: a manifest request ends as Cancelled through its notification; a
    // running worker stops at its next check; with nothing running, publishes Cancelled and calls
    // onStopped at once.
    void cancel();

    const std::optional<ReleaseManifest>& manifest() const { return manifest_; }
    const std::string& manifestText() const { return manifestText_; }
    const std::optional<PreflightError>& fetchFailure() const { return fetchFailure_; }
    bool requestActive() const { return requestActive_; }
    bool fetchFinished() const { return fetchFinished_; }
    const PreflightConfig& config() const { return config_; }

  private:
    void onRequestState(platform::WebRequestEvent& event);
    void onRequestData(platform::WebRequestEvent& event);
    void onTimeout(wxTimerEvent& event);

    // The fetch failure rules for a request that ended in `state` with `response`.
    std::optional<PreflightError> judgeResponse(platform::WebRequest::State state,
                                                const platform::WebResponse& response);
    // Validates and keeps the fetched manifest; starts the run when one was requested.
    void acceptManifest(const platform::WebResponse& response);
    // Stores the first abort reason of the running request and cancels it.
    void abortRequest(PreflightError reason);

    // Releases the lock and publishes phase Error for `error`.
    void reportFailure(const PreflightError& error);
    // Releases the lock and publishes phase Cancelled.
    void publishCancelled();
    bool workerRunning() const { return worker_.joinable(); }

    // The preflight run with the held manifest, for the install location.
    void run();

    StatusModel* statusModel_;
    PreflightConfig config_;
    platform::WebSession session_;
    platform::WebRequest request_;
    wxTimer timeoutTimer_;
    std::string body_;
    std::string manifestText_;
    std::string installLocation_;
    std::optional<ReleaseManifest> manifest_;
    std::optional<PreflightError> fetchFailure_;
    std::optional<PreflightError> pendingFailure_;
    std::unique_ptr<InstallDirectoryLock> lock_;
    std::vector<std::filesystem::path> previousCacheDirectories_;
    std::thread worker_;
    std::atomic<bool> cancelRequested_ = false;
    bool preflightRequested_ = false;
    bool requestActive_ = false;
    bool fetchFinished_ = false;
    int requestId_ = 0;
};

}  // namespace installer
