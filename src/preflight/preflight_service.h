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

#include "foundation/checked_install_location.h"
#include "foundation/install_directory_lock.h"
#include "foundation/install_phase.h"
#include "foundation/preflight_error.h"
#include "foundation/preflight_records.h"
#include "foundation/stage_service.h"
#include "preflight/manifest_fetch.h"
#include "preflight/preflight_config.h"

namespace installer {

class StatusModel;

// Turns the user's choice of an install location into a PreflightResult.
//
// The manifest is fetched by a ManifestFetch (manifest_fetch.h). A fetch ends with a validated
// manifest (manifest(), manifestText()) or a stored fetch failure (fetchFailure()). A failure is
// published to the status model (phase Error) only once a run has been requested (start);
// until then it waits in the fetch failure.
//
// The run, with the held manifest: on the GUI thread it publishes Preparing, pins the package of
// this machine, checks the install path and takes the install-directory lock; a worker thread
// then resolves the install target (folding in cache roots the user left), decides the install
// plan, counts what the cache still lacks and checks the space. Its completion publishes
// PreflightReady with the summary "预检完成，已固定版本 <version>。" (or "…；安装时需要系统授权。"
// when installing needs elevation) and hands the result to onPreflightReady; the lock then stays
// held for download and installation. A failure is published as Error (location failures are
// retryable) and releases the lock; a cancel publishes Cancelled. Codes of the run: everything
// selectPackage, checkInstallLocation, installLocationPath, lockInstallDirectory, resolveTarget,
// installPlan, CacheEntry::cachedBytes, addBytes and checkSpace raise, and
//   "path-inaccessible" "无法取得安装目标身份。" (file-system error while taking the lock),
//   "preflight-error" "读取预检信息失败。" (any unexpected error), "cancelled" "已取消预检。".
//
// Every operation, notification and callback runs on the GUI thread; nothing there blocks
// except the join of a worker that has already queued its completion (or, in the destructor,
// one told to stop).
class PreflightService : public wxEvtHandler, public StageService {
  public:
    std::function<void(const std::wstring&)> onLocationSuggested;
    std::function<void(std::shared_ptr<const PreflightResult>)> onPreflightReady;

    // Publishes to statusModel (not owned), which must outlive the service.
    PreflightService(StatusModel* statusModel, PreflightConfig config);
    // Stops the worker, releases the lock; a request in flight ends silently.
    ~PreflightService() override;

    // Starts fetching the manifest unless a request is active, the worker runs or a manifest is
    // held. Raises nothing: every failure of the fetch (manifest_fetch.h) becomes the fetch
    // failure, reported when a run was requested.
    void fetchManifest();

    // Asks for a preflight run at `location` as the user gave it (cleaned by
    // installLocationFromInput: surrounding white space and quotes go): publishes Fetching, then
    // runs with the held manifest, reports a stored fetch failure, or fetches (a fetch in flight
    // starts the run when it ends). Ignored while the worker runs or a lock is held.
    void start(const std::wstring& location);

    // Runs again for the stored install location after releasing the lock: what the retry of a
    // space or cache failure uses once the cache directory has changed. Ignored while a request
    // is active or the worker runs.
    void restartPreflight();

    // Retries after the failure the status model shows (its code is read from the current
    // snapshot). Ignored while a request is active or the worker runs. "download-missing" drops
    // the manifest and fetches it again; a location failure releases the lock and publishes
    // Location, after "installed-unknown" on Windows first proposing a usable location nearby
    // through onLocationSuggested (the location with " (2)" appended, for example); any other
    // code runs again with the held manifest, or fetches it first.
    void retry() override;

    // Cancels what runs: a manifest request ends as Cancelled through its notification; a
    // running worker stops at its next check and its completion publishes Cancelled (never
    // PreflightReady); with nothing running, releases the lock, publishes Cancelled and calls
    // onStopped at once.
    void cancel() override;

    // Makes `directory` (native path) the download cache root of the next run; the current root
    // joins the previous cache directories, whose entries of this target the next successful
    // run removes. Starts nothing.
    void setCacheDirectory(const std::filesystem::path& directory);

    // True while a manifest request is active or the worker runs (its completion not yet
    // handled).
    bool running() const override { return fetch_.active() || workerRunning(); }
    // True while the install-directory lock is held (from the start of a run until a failure,
    // a cancel, a retry or a restart).
    bool holdsLock() const { return lock_ && lock_->isHeld(); }

    const std::optional<ReleaseManifest>& manifest() const { return manifest_; }
    const std::string& manifestText() const { return manifestText_; }
    const std::optional<PreflightError>& fetchFailure() const { return fetchFailure_; }
    bool requestActive() const { return fetch_.active(); }
    bool fetchFinished() const { return fetchFinished_; }
    const PreflightConfig& config() const { return config_; }

  private:
    // The fetch's end: keeps the manifest or the failure; starts the run when one was requested.
    void onFetchEnded(ManifestFetch::Result result);
    // Keeps a synchronous or finished fetch failure and reports it when a run was requested.
    void keepFetchFailure(const PreflightError& failure);

    // Releases the lock and publishes phase Error for `error`.
    void reportFailure(const PreflightError& error);
    // Releases the lock and publishes phase Cancelled.
    void publishCancelled();
    bool workerRunning() const { return worker_.joinable(); }

    // The preflight run with the held manifest, for the install location.
    void run();
    // The worker's completion: joins it and publishes what it found.
    void onWorkerFinished(wxThreadEvent& event);
    // The location offered after "installed-unknown", or nothing when none can be worked out.
    std::optional<std::wstring> suggestedLocation() const;
    void publishPhase(InstallPhase phase);

    StatusModel* statusModel_;
    PreflightConfig config_;
    ManifestFetch fetch_;
    std::string manifestText_;
    // The location as the user gave it (cleaned), and the same text once the last run checked it.
    std::wstring installLocation_;
    std::optional<CheckedInstallLocation> checkedLocation_;
    std::optional<ReleaseManifest> manifest_;
    std::optional<PreflightError> fetchFailure_;
    std::unique_ptr<InstallDirectoryLock> lock_;
    std::vector<std::filesystem::path> previousCacheDirectories_;
    std::thread worker_;
    std::atomic<bool> cancelRequested_ = false;
    bool preflightRequested_ = false;
    bool fetchFinished_ = false;
};

}  // namespace installer
