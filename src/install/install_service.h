#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <thread>

#include <wx/event.h>

#include "foundation/download_result.h"
#include "foundation/stage_service.h"
#include "install/install_backend.h"
#include "install/install_outcome.h"

namespace installer {

class StatusModel;

// Turns a verified download into a running product. `start` runs the backend's steps on a worker
// thread: verifyPackage (progress 0.80..0.87 in Verifying; the only step that can be cancelled),
// runInstaller (Authorizing when the backend asks for consent, Installing once the installer
// runs), then for a successful exit verifyInstallation (progress 0.97..0.99), the purge of the
// download cache, and, unless the package asked for a restart (3011) or launching is off,
// launchApplication (Launching). Every report reaches the GUI thread as a thread event and is
// published into the StatusModel together with the download result.
//
// Final outcomes: Success (cleanupDeferred for 3010, rebootRequired for 3011), Cancelled with
// "authorization-cancelled" (retryable) when the installer returned 1, Cancelled with
// "cancelled" "已取消安装。" when cancelled during verification, Error with the code of the
// failure (a failed installer exit through mapInstallerExit; "install-failed" for any other
// standard exception; retryable also for a location failure), and Success with
// "launch-failed" and "文件已安装。" + reason when only the start of the product failed.
// onStopped follows every final outcome; onLaunchConfirmed follows it when the product was
// started.
//
// Every public operation, callback and publish runs on the GUI thread; the worker only calls the
// backend and posts events. Nothing blocks the GUI thread except joining a worker that has
// already posted its final outcome (or, in the destructor, the end of the current run: a running
// package installer or launch wait is not interrupted).
class InstallService : public wxEvtHandler, public StageService {
  public:
    std::function<void()> onLaunchConfirmed;

    // statusModel is not owned and must outlive the service; the backend is owned.
    InstallService(StatusModel* statusModel, std::unique_ptr<InstallBackend> backend,
                   bool launchAfterInstall = true);
    // Requests cancellation and waits for the worker to end.
    ~InstallService() override;
    InstallService(const InstallService&) = delete;
    InstallService& operator=(const InstallService&) = delete;

    // Starts a run for `download` and publishes Verifying; ignored while running. Raises
    // std::system_error when no thread can be created.
    void start(std::shared_ptr<const DownloadResult> download);
    // Runs the last download again, when not running and one is held.
    void retry() override;
    // Starts the installed product again (Launching), when not running, a download is held and the
    // model's phase is Success.
    void retryLaunch();
    // Stops the run while it is still verifying the package; ignored once the package installer
    // is about to run (the installer, the installed-file verification and the launch always run
    // to their end).
    void cancel() override;

    bool running() const override { return running_; }

  private:
    void installWorker();
    void launchWorker();
    void post(const install::Outcome& outcome);
    std::function<void(double)> progressReporter(InstallPhase phase, double base, double span);
    void onOutcome(wxThreadEvent& event);
    void publish(InstallPhase phase, const std::string& messageUtf8, double progress = -1.0);
    void publishFailureDetails(const std::string& code, bool retryable);
    void joinWorker();

    StatusModel* statusModel_;
    std::unique_ptr<InstallBackend> backend_;
    std::shared_ptr<const DownloadResult> download_;
    std::thread worker_;
    std::atomic<bool> cancelRequested_ = false;
    std::atomic<bool> pastCancelPoint_ = false;
    bool running_ = false;
    bool launchAfterInstall_ = true;
    double lastProgress_ = -1.0;  // worker thread only
};

}  // namespace installer
