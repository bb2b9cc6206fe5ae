#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include <wx/event.h>
#include <wx/timer.h>

#include "download/cache_entry.h"
#include "download/download_authorizer.h"
#include "download/download_config.h"
#include "download/download_speed.h"
#include "download/work_result.h"
#include "foundation/download_result.h"
#include "foundation/install_phase.h"
#include "foundation/preflight_error.h"
#include "foundation/preflight_records.h"
#include "foundation/stage_service.h"
#include "platform/web_request.h"
#include "platform/web_session.h"

namespace installer {

class StatusModel;

// Brings every file of the pinned package into the download cache, verified by size and SHA-256,
// resuming where an earlier attempt or run stopped.
//
// Per file: a worker thread lets the cache entry decide (prepare) whether the file is already
// verified or where to resume; the service obtains a signed URL from the authorizer (reusing a
// grant with more than 30 s left) or, in the test entry without an authorizer, uses the manifest
// URL; one GET with "Accept-Encoding: identity" and, on a resume, "Range: bytes=N-" and
// "If-Match: <stored ETag>"; the response passes CacheEntry::checkResponse before its first byte
// is written; the body is written on the HTTP layer's network thread as it arrives (QueueEvent
// handles data events there, under the lock); at the end of the request the worker hashes the
// file and moves it to the payload (finalize).
//
// Publishes Preparing, Downloading (every 100 ms, with speed over 3 s), RetryWaiting, Verifying,
// DownloadReady (with the DownloadResult, then onCompleted), Error and Cancelled; onStopped
// follows every end of a run. Retries "download-network", "download-timeout", "download-http",
// "authorize-gateway", "download-range", "download-identity" and "download-size" when retryable,
// at most 3 attempts per file, waiting retryBaseDelayMs and then twice that; waits out
// authorization rate limits up to 60 s per file; answers one 403 per file with a fresh
// authorization. Codes of its own: "cache-invalid", "disk-write", "api-unconfigured",
// "network-unavailable", "network-policy", "download-network", "download-timeout"; besides those
// of the cache store, the response check, the authorizer, checkUrl and addBytes.
//
// GUI thread for every operation and callback; the worker thread runs prepare/finalize, the
// network thread writes the body. Nothing blocks the GUI thread except joining a worker that has
// already finished (or, in the destructor, one told to stop).
class DownloadService : public wxEvtHandler, public StageService {
  public:
    std::function<void(std::shared_ptr<const DownloadResult>)> onCompleted;

    // Creates the HTTP session, both timers and, when config.apiBase is not empty, the
    // authorizer (timeout 15000 ms). statusModel is not owned and must outlive the service.
    DownloadService(StatusModel* statusModel, DownloadConfig config);
    // Sets the cancel flag, joins the worker, stops both timers; a request in flight ends
    // silently.
    ~DownloadService() override;
    DownloadService(const DownloadService&) = delete;
    DownloadService& operator=(const DownloadService&) = delete;

    // Begins a run for `preflight`; ignored while running.
    void start(std::shared_ptr<const PreflightResult> preflight);
    // Stops the run: a request or authorization ends through its notification, a running worker
    // at its next check, a wait at once. Not running: publishes Cancelled (zero bytes, progress
    // -1) and calls onStopped.
    void cancel() override;
    // A fresh run with the last preflight result, when not running and one is held.
    void retry() override;

    bool running() const override { return running_; }

    // Data events of the HTTP layer are handled here, on the thread that posts them; every
    // other event goes to the toolkit's queue.
    void QueueEvent(wxEvent* event) override;

  private:
    enum class WorkerMode { Prepare, Verify };

    void nextFile();
    void startWorker(WorkerMode mode);
    void onWorkerFinished(wxThreadEvent& event);
    void obtainUrl();
    void onAuthorized(const AuthorizeOutcome& outcome);
    void startRequest(const std::string& url);
    void onRequestState(platform::WebRequestEvent& event);
    void onData(const platform::WebRequestEvent& event);
    void checkHeaders(const platform::WebResponse& response);
    void onTick(wxTimerEvent& event);
    void onWaitElapsed(wxTimerEvent& event);
    void fail(PreflightError error, bool retryAllowed);
    void finishCancelled();
    void cancelRequestOnce();
    void publish(InstallPhase phase, const std::wstring& message = {});
    bool workerRunning() const { return worker_.joinable(); }

    StatusModel* statusModel_;
    DownloadConfig config_;
    std::unique_ptr<platform::WebSession> session_;
    platform::WebRequest request_;
    wxTimer tickTimer_;
    wxTimer waitTimer_;
    std::shared_ptr<const PreflightResult> preflight_;
    std::shared_ptr<DownloadResult> result_;
    std::unique_ptr<CacheEntry> entry_;
    std::unique_ptr<DownloadAuthorizer> authorizer_;
    std::optional<DownloadGrant> grant_;
    std::thread worker_;
    std::atomic<bool> cancel_ = false;

    // Guarded by mutex_: what the network thread reads or writes, and every use of the entry
    // while a request runs.
    std::mutex mutex_;
    std::optional<PreflightError> storedFailure_;
    bool acceptingData_ = false;
    bool responseAccepted_ = false;
    std::uint64_t bytesReceived_ = 0;
    std::chrono::steady_clock::time_point lastDataTime_{};
    DownloadSpeed speedSamples_;
    std::string requestedUrl_;
    std::atomic<int> requestId_ = 0;

    std::atomic<std::uint64_t> bytesDone_ = 0;
    std::atomic<std::uint64_t> bytesHashed_ = 0;
    std::uint64_t bytesCompleted_ = 0;
    std::uint64_t totalBytes_ = 0;
    double speed_ = 0.0;
    std::size_t fileIndex_ = 0;
    std::uint32_t attempts_ = 0;
    std::int32_t rateLimitWaitMs_ = 0;
    bool running_ = false;
    bool inFlight_ = false;
    bool cancelSent_ = false;
    bool reauthorized_ = false;
};

}  // namespace installer
