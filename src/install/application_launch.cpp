#include "install/application_launch.h"

#include <thread>

#include "foundation/package_names.h"
#include "install/application_window.h"
#include "install/install_failures.h"
#include "platform/top_level_windows.h"

namespace installer {

ApplicationLauncher::ApplicationLauncher(LaunchTiming timing) : timing_(timing) {}

std::optional<std::uint32_t> ApplicationLauncher::pendingProcessId() const {
    return launched_ ? std::optional<std::uint32_t>(launched_->id()) : std::nullopt;
}

void ApplicationLauncher::launch(const std::filesystem::path& program,
                                 const std::filesystem::path& installDirectory,
                                 std::string_view productId) {
    if (!launched_) {
        // Only the program itself is started (on Windows its command line is quoteArgument of
        // its path); the process id must be the program's own, so its windows can be matched.
        platform::ProcessStart start;
        start.program = program;
        start.workingDirectory = installDirectory;
        auto started = platform::startProcess(start);
        if (!started.process) {
            throw install_failures::launchNotStarted(started.windowsError);
        }
        launched_ = std::move(started.process);
    }
    const auto deadline = std::chrono::steady_clock::now() + timing_.windowLimit;
    const std::uint32_t processId = launched_->id();
    for (;;) {
        WindowProbe probe{processId, false};
        platform::enumerateTopLevelWindows([&probe](const platform::TopLevelWindow& window) {
            return isApplicationWindow(window, probe);
        });
        if (probe.found) {
            launched_.reset();
            return;
        }
        if (const auto exitCode = launched_->wait(timing_.pollWait)) {
            launched_.reset();
            if (productId == kTestProductId && *exitCode == 0) {
                return;
            }
            throw install_failures::launchExitedBeforeWindow(*exitCode);
        }
        if (launched_->waitFailed()) {
            // A wait that failed says nothing about the process: it may still be starting, so
            // it stays held (a retry must not start a second copy) and only its windows are
            // looked for, at the same pace.
            std::this_thread::sleep_for(timing_.pollWait);
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            throw install_failures::launchStillStarting();
        }
    }
}

}  // namespace installer
