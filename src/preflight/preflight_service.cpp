/*
 * Runs the preflight from the typed location to a pinned version. start() stores the location and
 * makes sure a manifest is there; run() picks the package, locks the install directory and starts
 * a worker thread, whose outcome comes back as a queued event to onWorkerFinished. The worker gets
 * a copy of its input and shares the cancel flag with the service. A failure or a cancel releases
 * the lock, while success keeps it held.
 */
#include "preflight/preflight_service.h"

#include <algorithm>
#include <exception>
#include <utility>

#include <wx/string.h>

#include "download/cache_entry.h"
#include "download/cache_store.h"
#include "foundation/failure_codes.h"
#include "foundation/failure_snapshot.h"
#include "foundation/package_names.h"
#include "foundation/picked_folder.h"
#include "foundation/status_model.h"
#include "foundation/status_snapshot.h"
#include "foundation/value_rules.h"
#include "foundation/wide_text.h"
#include "platform/paths.h"
#include "platform/windows_path_text.h"
#include "preflight/install_location_resolution.h"
#include "preflight/install_location_rules.h"
#include "preflight/preflight_failures.h"
#include "preflight/release_manifest.h"
#include "preflight/space_check.h"
#include "preflight/target_resolution.h"

namespace installer {

namespace {

using namespace preflight_failures;

// Id of the worker's completion event on the service.
constexpr int kWorkerFinishedId = 1;

// The bundle a macOS install location is extended by.
std::string macBundleName(std::string_view productId) {
    return std::string(productId == kTestProductId ? kTestProductBundleName : kProductBundleName);
}

// What the worker thread works with. It is a copy: the GUI thread may change the service's own
// values (the cache root through setCacheDirectory) while the worker runs.
struct WorkerContext {
    // This pointer and the next are not owned. They stay valid because the service's destructor
    // joins the worker before its members go.
    wxEvtHandler* service = nullptr;
    const std::atomic<bool>* cancel = nullptr;
    ManifestPackage package;
    std::vector<std::filesystem::path> previousCacheDirectories;
    ReleaseManifest manifest;
    std::string manifestText;
    std::string installLocation;
    std::filesystem::path cacheRoot;
    HostPlatform platform;
    std::string productId;
};

// Resolves the target, purges cache roots given up earlier, then derives the plan and the space
// need. The order matters: the purge and the plan read the target, and the space check must see
// the volumes as the purge left them.
std::shared_ptr<const PreflightResult> examineTarget(const WorkerContext& context) {
    auto result = std::make_shared<PreflightResult>();
    result->version = context.manifest.version;
    result->minimum_installer_version = context.manifest.minimum_installer_version;
    result->packages = context.manifest.packages;
    result->product = context.manifest.product;
    result->package = context.package;
    result->manifest_text = context.manifestText;

    auto resolve = [&] {
        return resolveTarget(context.installLocation, context.cacheRoot, context.platform,
                             *context.cancel, context.productId, context.manifestText);
    };
    result->target = resolve();
    if (!context.previousCacheDirectories.empty()) {
        for (const std::filesystem::path& previous : context.previousCacheDirectories) {
            std::filesystem::path canonical;
            try {
                canonical = weaklyCanonicalForm(previous);
            } catch (const std::filesystem::filesystem_error&) {
                continue;  // a root that is gone holds nothing to remove
            }
            // The user may have gone back to an earlier root: after A, B and A again the list
            // holds A and B, so A is skipped and B is purged.
            if (canonical != result->target.cache_dir) {
                purgeCache(canonical, result->target.install_dir, context.manifestText,
                           context.package);
            }
        }
        // The purge may have freed space on the volumes the target reports.
        result->target = resolve();
    }
    result->plan = installPlan(result->version, result->target.installed_version);

    std::uint64_t cacheNeed = 0;
    for (std::size_t index = 0; index < result->package.files.size(); ++index) {
        CacheEntry entry(*result, index);
        const std::uint64_t bytes = result->package.files[index].bytes;
        const std::uint64_t cached = entry.cachedBytes();
        // A cached count above the file's size adds nothing, where the unsigned difference would
        // wrap. Files of 100 and 50 bytes with 30 and 50 cached need 70 more.
        cacheNeed = addBytes(cacheNeed, cached < bytes ? bytes - cached : 0);
    }
    result->space = checkSpace(result->package, result->target, cacheNeed);
    return result;
}

// The worker thread: everything it raises travels in the completion event, which is queued in
// every case.
void runWorker(const WorkerContext& context) {
    preflight::Outcome outcome;
    try {
        outcome.result = examineTarget(context);
    } catch (const PreflightError& error) {
        outcome.error = error;
    } catch (...) {
        // An exception that left the thread function would end the program, so unknown ones become
        // a failure too.
        outcome.error = unexpectedFailure();
    }
    // QueueEvent may be called from another thread and takes ownership of the event, so it is not
    // deleted here.
    auto* event = new wxThreadEvent(wxEVT_THREAD, kWorkerFinishedId);
    event->SetPayload(outcome);
    context.service->QueueEvent(event);
}

}  // namespace

PreflightService::PreflightService(StatusModel* statusModel, PreflightConfig config)
    : statusModel_(statusModel), config_(std::move(config)), fetch_(config_) {
    fetch_.onEnded = [this](ManifestFetch::Result result) { onFetchEnded(std::move(result)); };
    Bind(wxEVT_THREAD, &PreflightService::onWorkerFinished, this, kWorkerFinishedId);
}

PreflightService::~PreflightService() {
    // The flag goes first so that the worker stops at its next check and the join is not held up
    // by the full examination. The lock is released once the worker has ended.
    cancelRequested_.exchange(true);
    if (worker_.joinable()) {
        worker_.join();
    }
    lock_.reset();
}

// Can run before a preflight is requested: a failure is then kept, and start() reports it later.
// It does nothing while a manifest is held, so a caller that wants a fresh one must drop the old
// one first.
void PreflightService::fetchManifest() {
    if (fetch_.active() || workerRunning() || manifest_) {
        return;
    }
    fetchFinished_ = false;
    fetchFailure_.reset();
    if (const std::optional<PreflightError> failure = fetch_.start()) {
        // onEnded is not called for a fetch that never began, so its bookkeeping is done here.
        fetchFinished_ = true;
        keepFetchFailure(*failure);
    }
}

void PreflightService::keepFetchFailure(const PreflightError& failure) {
    fetchFailure_ = failure;
    if (preflightRequested_) {
        reportFailure(failure);
    }
}

void PreflightService::onFetchEnded(ManifestFetch::Result result) {
    fetchFinished_ = true;
    // The cancel request wins even over a fetch that succeeded in the meantime; its manifest is
    // dropped.
    if (cancelRequested_.load()) {
        publishCancelled();
    } else if (result.failure) {
        keepFetchFailure(*result.failure);
    } else {
        manifest_ = std::move(result.manifest);
        manifestText_ = std::move(result.text);
        if (preflightRequested_) {
            run();
        }
    }
    // If run() has started the worker, onWorkerFinished reports the stop instead.
    if (!fetch_.active() && !workerRunning()) {
        reportStopped();
    }
}

void PreflightService::start(const std::wstring& location) {
    // A held lock means an earlier preflight still stands; restartPreflight releases it before it
    // comes here.
    if (workerRunning() || (lock_ && lock_->isHeld())) {
        return;
    }
    preflightRequested_ = true;
    cancelRequested_.store(false);
    // The one place a location enters the run: what the rules, the lock and the messages see.
    installLocation_ = wxString(installLocationFromInput(location)).ToStdString(wxConvUTF8);
    publishPhase(InstallPhase::Fetching);
    if (manifest_) {
        run();
    } else if (!fetch_.active()) {
        // A kept failure is reported without a new request. A finished fetch with no kept failure,
        // as after a cancel, leads to a new fetch. While a fetch is active nothing is needed here,
        // since onFetchEnded calls run().
        if (fetchFinished_ && fetchFailure_) {
            reportFailure(*fetchFailure_);
        } else {
            fetchManifest();
        }
    }
}

void PreflightService::restartPreflight() {
    if (fetch_.active() || workerRunning()) {
        return;
    }
    lock_.reset();
    start(wideFromUtf8(installLocation_));
}

void PreflightService::retry() {
    if (fetch_.active() || workerRunning()) {
        return;
    }
    cancelRequested_.store(false);
    // A copy, because publishing a new phase below replaces the current status.
    const std::string code = statusModel_->current().code;
    if (code == failure_code::kDownloadMissing) {
        // The pinned package no longer matches what the cache holds: start over from the feed.
        lock_.reset();
        manifest_.reset();
        manifestText_.clear();
        preflightRequested_ = true;
        publishPhase(InstallPhase::Fetching);
        fetchManifest();
        return;
    }
    if (isLocationFailure(code)) {
        lock_.reset();
        // The suggestion is handed over before the Location phase is published, so it has arrived
        // when observers of the phase react.
        if (config_.platform.os == "windows" && code == failure_code::kInstalledUnknown &&
            onLocationSuggested) {
            if (const std::optional<std::wstring> suggestion = suggestedLocation()) {
                onLocationSuggested(*suggestion);
            }
        }
        publishPhase(InstallPhase::Location);
        return;
    }
    if (manifest_) {
        run();
    } else {
        publishPhase(InstallPhase::Fetching);
        fetchManifest();
    }
}

std::optional<std::wstring> PreflightService::suggestedLocation() const {
    // The location in lexical normal form, as Windows text built from what the user typed (the
    // disk's letter case would change the user's own names); the folder rule of the location page
    // then says whether the product folder belongs inside it.
    try {
        installLocationPath(installLocation_);  // a location that reaches a drive
    } catch (const PreflightError&) {
        return std::nullopt;
    }
    const std::optional<std::wstring> normal =
        platform::lexicalNormalWindowsText(wideFromUtf8(installLocation_));
    if (!normal) {
        return std::nullopt;
    }
    const std::wstring base = resolvePickedFolder(*normal);
    return resolveInstallLocation(base, config_.product_id, base == *normal);
}

void PreflightService::cancel() {
    // Who publishes Cancelled depends on what is running: onFetchEnded for a fetch,
    // onWorkerFinished for a worker, and this method when neither is active.
    cancelRequested_.exchange(true);
    if (fetch_.active()) {
        fetch_.cancel();
        return;
    }
    if (workerRunning()) {
        return;  // the worker stops at its next check; its completion publishes Cancelled
    }
    publishCancelled();
    reportStopped();
}

// The lock goes before the failure is published, so an observer that starts again at once does not
// find it held.
void PreflightService::reportFailure(const PreflightError& error) {
    lock_.reset();
    statusModel_->publish(failureSnapshot(error));
}

void PreflightService::publishCancelled() {
    lock_.reset();
    StatusSnapshot cancelled;
    cancelled.phase = InstallPhase::Cancelled;
    cancelled.progress = -1.0;
    statusModel_->publish(cancelled);
}

// The fresh snapshot carries over neither code, message nor result from the previous status.
void PreflightService::publishPhase(InstallPhase phase) {
    StatusSnapshot snapshot;
    snapshot.phase = phase;
    snapshot.progress = -1.0;
    statusModel_->publish(snapshot);
}

// The former root is kept for the next worker to purge. The list survives a failed or cancelled
// run and is emptied after a successful one.
void PreflightService::setCacheDirectory(const std::filesystem::path& directory) {
    previousCacheDirectories_.push_back(config_.cache_dir);
    config_.cache_dir = directory;
}

// Needs manifest_ to be set and the previous worker joined, since assigning to a joinable
// std::thread ends the program. The package and the location's syntax are checked before the
// install path is locked.
void PreflightService::run() {
    publishPhase(InstallPhase::Preparing);
    try {
        const ManifestPackage package =
            selectPackage(*manifest_, config_.platform, config_.installer_version);
        checkInstallPath(installLocation_, config_.platform.os);
        std::filesystem::path lockPath = installLocationPath(installLocation_);
        if (config_.platform.os == "macos") {
            // The lock is for the bundle and not its parent: "/Applications" is extended by the
            // bundle name.
            lockPath /= std::filesystem::path(macBundleName(config_.product_id));
        }
        // The new lock is taken before the held one (if any) goes.
        auto acquired = std::make_unique<InstallDirectoryLock>(lockInstallDirectory(lockPath));
        lock_ = std::move(acquired);

        WorkerContext context;
        context.service = this;
        context.cancel = &cancelRequested_;
        context.package = package;
        context.previousCacheDirectories = previousCacheDirectories_;
        context.manifest = *manifest_;
        context.manifestText = manifestText_;
        context.installLocation = installLocation_;
        context.cacheRoot = config_.cache_dir;
        context.platform = config_.platform;
        context.productId = config_.product_id;
        // Comes last, when the lock is held and the context is complete. If the thread cannot
        // start, the handlers below release the lock through reportFailure.
        worker_ = std::thread(runWorker, std::move(context));
    } catch (const PreflightError& error) {
        if (error.code == failure_code::kNoVersion) {
            // A later attempt must fetch again: the release may have gained this machine's package.
            manifest_.reset();
            manifestText_.clear();
        }
        reportFailure(error);
    } catch (const std::filesystem::filesystem_error&) {
        reportFailure(lockTargetInaccessible());
    } catch (const std::exception&) {
        // The worker thread could not be started, or memory ran out.
        reportFailure(unexpectedFailure());
    }
}

void PreflightService::onWorkerFinished(wxThreadEvent& event) {
    if (worker_.joinable()) {
        // Queuing the event is the worker's last act, so the join is short; it also lets the next
        // run assign worker_.
        worker_.join();
    }
    const auto outcome = event.GetPayload<preflight::Outcome>();
    if (cancelRequested_.load()) {
        publishCancelled();
    } else if (outcome.error) {
        reportFailure(*outcome.error);
    } else {
        previousCacheDirectories_.clear();
        const std::shared_ptr<const PreflightResult>& result = outcome.result;
        std::string summary = "预检完成，已固定版本 " + result->version +
                              (result->target.needs_elevation ? "；安装时需要系统授权。" : "。");
        StatusSnapshot ready;
        ready.phase = InstallPhase::PreflightReady;
        ready.message = wideFromUtf8(summary);
        ready.preflightResult = result;
        ready.progress = -1.0;
        statusModel_->publish(ready);
        // Publishing may lead an observer to call cancel(), so the flag is read again before the
        // result is passed on.
        if (onPreflightReady && !cancelRequested_.load()) {
            onPreflightReady(result);
        }
    }
    reportStopped();
}

}  // namespace installer
