/*
 * Runs an installation or a launch retry on one worker thread and publishes its state from the GUI
 * thread. The worker publishes no status itself: it posts Outcome values, and onOutcome turns step
 * reports into progress and the final one into success, cancellation or error. The final report
 * joins the worker and clears running_, so that a new run can start. pastCancelPoint_ is set
 * before the package installer is run, and from then on cancel() has no effect.
 */
#include "install/install_service.h"

#include <exception>
#include <utility>

#include "download/cache_store.h"
#include "foundation/status_model.h"
#include "foundation/status_snapshot.h"
#include "foundation/wide_text.h"
#include "install/exit_class.h"
#include "install/install_failures.h"
#include "install/installer_exit_mapping.h"

namespace installer {

namespace {

constexpr int kOutcomeEventId = 1;

using namespace install_failures;

// Any other phase is taken as final and makes onOutcome join the worker, so a step the worker
// posts must be listed here.
bool isStepReport(InstallPhase phase) {
    return phase == InstallPhase::Verifying || phase == InstallPhase::Authorizing ||
           phase == InstallPhase::Installing || phase == InstallPhase::Launching;
}

install::Outcome stepReport(InstallPhase phase, double progress = -1.0) {
    install::Outcome outcome;
    outcome.phase = phase;
    outcome.progress = progress;
    return outcome;
}

// Clears the backend's progress callback on every way out of a verification.
class ProgressScope {
  public:
    ProgressScope(InstallBackend& backend, std::function<void(double)> reporter)
        : backend_(backend) {
        backend_.progress = std::move(reporter);
    }
    ProgressScope(const ProgressScope&) = delete;
    ProgressScope& operator=(const ProgressScope&) = delete;
    ~ProgressScope() { backend_.progress = nullptr; }

  private:
    InstallBackend& backend_;
};

}  // namespace

InstallService::InstallService(StatusModel* statusModel, std::unique_ptr<InstallBackend> backend,
                               bool launchAfterInstall)
    : statusModel_(statusModel),
      backend_(std::move(backend)),
      launchAfterInstall_(launchAfterInstall) {
    Bind(wxEVT_THREAD, &InstallService::onOutcome, this, kOutcomeEventId);
}

InstallService::~InstallService() {
    // Set directly because cancel() does nothing past the cancel point. An installer already
    // running is still waited for, and the download and backend are released only after the join,
    // since the worker uses both.
    cancelRequested_.exchange(true);
    joinWorker();
    download_.reset();
    backend_.reset();
    onStopped = nullptr;
    onLaunchConfirmed = nullptr;
}

void InstallService::joinWorker() {
    if (worker_.joinable()) {
        worker_.join();
    }
}

void InstallService::start(std::shared_ptr<const DownloadResult> download) {
    if (running_ || !download) {
        return;
    }
    // Assigning to a std::thread that is still joinable ends the program, so the old one is joined
    // first.
    joinWorker();
    download_ = std::move(download);
    cancelRequested_.store(false);
    pastCancelPoint_.store(false);
    running_ = true;
    publish(InstallPhase::Verifying, {});
    try {
        worker_ = std::thread([this] { installWorker(); });
    } catch (...) {
        running_ = false;
        throw;
    }
}

void InstallService::retry() {
    if (!running_ && download_) {
        start(download_);
    }
}

void InstallService::retryLaunch() {
    // Success also covers installed files whose launch failed, which is the state onOutcome leaves
    // for this retry.
    if (running_ || !download_ || statusModel_->current().phase != InstallPhase::Success) {
        return;
    }
    joinWorker();
    running_ = true;
    pastCancelPoint_.store(true);
    publish(InstallPhase::Launching, {});
    try {
        worker_ = std::thread([this] { launchWorker(); });
    } catch (...) {
        running_ = false;
        pastCancelPoint_.store(false);
        throw;
    }
}

void InstallService::cancel() {
    if (!pastCancelPoint_.load()) {
        cancelRequested_.store(true);
    }
}

void InstallService::post(const install::Outcome& outcome) {
    // QueueEvent takes ownership of the event and may be called from the worker; the handler runs
    // later on the GUI thread.
    auto* event = new wxThreadEvent(wxEVT_THREAD, kOutcomeEventId);
    event->SetPayload(outcome);
    QueueEvent(event);
}

std::function<void(double)> InstallService::progressReporter(InstallPhase phase, double base,
                                                             double span) {
    lastProgress_ = -1.0;
    return [this, phase, base, span](double fraction) {
        // With base 0.80 and span 0.07, half done gives 0.835. Steps under 0.001 are dropped to
        // limit queued events, but a fraction of 1 is always sent; the reset to -1 lets the first
        // value through.
        const double value = base + span * fraction;
        if (value - lastProgress_ < 0.001 && fraction < 1.0) {
            return;
        }
        lastProgress_ = value;
        post(stepReport(phase, value));
    };
}

void InstallService::installWorker() {
    install::Outcome result;
    const DownloadResult& download = *download_;
    try {
        {
            ProgressScope scope(*backend_, progressReporter(InstallPhase::Verifying, 0.80, 0.07));
            backend_->progress(0.0);
            backend_->verifyPackage(download, cancelRequested_);
        }
        if (cancelRequested_.load()) {
            throw installCancelled();
        }
        pastCancelPoint_.store(true);
        // A cancel() may land between the check above and the store, so the flag is read once more
        // before anything is installed.
        if (cancelRequested_.load()) {
            throw installCancelled();
        }
        if (backend_->needsAuthorization(download)) {
            post(stepReport(InstallPhase::Authorizing));
        }
        const std::uint32_t exitCode = backend_->runInstaller(
            download, [this] { post(stepReport(InstallPhase::Installing)); });
        // Stored before the class is tested, so a failed run still reports its code.
        result.exitCode = exitCode;
        const int exitClassOfRun = exitClass(exitCode);
        if (exitClassOfRun == 4) {
            throw mapInstallerExit(exitCode, download.preflight.get(),
                                   backend_->installerDiagnostics());
        }
        // Class 3 leaves no error and skips verification, cache cleaning and launch; onOutcome
        // shows it as cancelled.
        if (exitClassOfRun != 3) {
            {
                ProgressScope scope(*backend_,
                                    progressReporter(InstallPhase::Installing, 0.97, 0.02));
                backend_->progress(0.0);
                backend_->verifyInstallation(download);
            }
            // Reached only when verification did not throw, so a failed check leaves the cache as
            // it was.
            if (const PreflightResult* snapshot = download.preflight.get()) {
                purgeCache(snapshot->target.cache_dir, snapshot->target.install_dir,
                           snapshot->manifest_text, snapshot->package);
            }
            if (launchAfterInstall_ && exitClassOfRun != 2) {
                post(stepReport(InstallPhase::Launching));
                // Set before the call: if the launch throws, onOutcome reads this and reports
                // installed files with a failed start, not a failed install.
                result.launchAttempted = true;
                backend_->launchApplication(download);
                result.launched = true;
            }
        }
    } catch (const PreflightError& error) {
        result.error = error;
    } catch (const std::exception&) {
        result.error = installFailed();
    }
    backend_->progress = nullptr;
    post(result);
}

void InstallService::launchWorker() {
    install::Outcome result;
    // The default 2 falls in the failure class; 0 gives class 0, so neither cleanup nor restart is
    // reported.
    result.exitCode = 0;
    result.launchAttempted = true;
    try {
        backend_->launchApplication(*download_);
        result.launched = true;
    } catch (const PreflightError& error) {
        result.error = error;
    } catch (const std::exception&) {
        result.error = launchUnconfirmed();
    }
    post(result);
}

void InstallService::publish(InstallPhase phase, const std::string& messageUtf8, double progress) {
    // Starts from a new snapshot, so the code and flags of the last status are not carried over;
    // callers that need them set them and publish again.
    StatusSnapshot snapshot;
    snapshot.phase = phase;
    snapshot.message = wideFromUtf8(messageUtf8);
    snapshot.progress = progress;
    snapshot.downloadResult = download_;
    snapshot.preflightResult = download_ ? download_->preflight : nullptr;
    statusModel_->publish(snapshot);
}

void InstallService::onOutcome(wxThreadEvent& event) {
    const auto outcome = event.GetPayload<install::Outcome>();
    if (isStepReport(outcome.phase)) {
        publish(outcome.phase, {}, outcome.progress);
        return;
    }
    // The final post is the worker's last act, so this join is short. running_ is cleared before
    // publishing so that a listener can start again at once.
    joinWorker();
    running_ = false;
    pastCancelPoint_.store(false);

    if (outcome.launchAttempted && outcome.error) {
        StatusSnapshot snapshot;
        snapshot.phase = InstallPhase::Success;
        snapshot.code = std::string(kLaunchFailed);
        snapshot.message = wideFromUtf8(std::string("文件已安装。") + outcome.error->what());
        snapshot.downloadResult = download_;
        snapshot.preflightResult = download_ ? download_->preflight : nullptr;
        statusModel_->publish(snapshot);
    } else if (outcome.error) {
        const PreflightError& error = *outcome.error;
        publish(error.code == kCancelled ? InstallPhase::Cancelled : InstallPhase::Error,
                error.what());
        StatusSnapshot details = statusModel_->current();
        details.code = error.code;
        // A failure tied to the location gets a retry even if its own flag is false, as another
        // directory may work.
        details.retryable = error.retryable || isLocationFailure(error.code);
        statusModel_->publish(details);
    } else {
        const int exitClassOfRun = exitClass(outcome.exitCode);
        publish(exitClassOfRun == 3 ? InstallPhase::Cancelled : InstallPhase::Success, {});
        StatusSnapshot details = statusModel_->current();
        details.cleanupDeferred = exitClassOfRun == 1;
        details.rebootRequired = exitClassOfRun == 2;
        if (exitClassOfRun == 3) {
            details.retryable = true;
            details.code = std::string(kAuthorizationCancelled);
            details.message = wideFromUtf8("未完成系统授权，安装未开始。可点击重试重新授权。");
        }
        statusModel_->publish(details);
    }

    // Runs after the final status is out, with the launch callback last.
    reportStopped();
    if (outcome.launched && onLaunchConfirmed) {
        onLaunchConfirmed();
    }
}

}  // namespace installer
