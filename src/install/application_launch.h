#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <string_view>

#include "platform/process.h"

namespace installer {

// How often the launch looks for the application's window, and for how long per call.
struct LaunchTiming {
    std::chrono::milliseconds pollWait{150};
    std::chrono::milliseconds windowLimit{30000};
};

// Starts the installed application and waits until it shows a window. A process still starting
// when the time runs out stays held, so that the next launch() watches the same process for
// another full period instead of starting a second copy. Used by one thread at a time (the
// install worker or the launch worker, never both); destroying it closes the held process
// handle without ending the program.
class ApplicationLauncher {
  public:
    explicit ApplicationLauncher(LaunchTiming timing = {});

    // Starts `program` (nothing else on its command line, working directory installDirectory)
    // unless a launch is pending, then polls: returns once a visible unowned top-level window of
    // the process is seen, or when the test product ("kestrin-vantrell-installer-test") has
    // ended with exit code 0. Raises "launch-failed" (not retryable) with
    // "应用未能启动，Windows 错误 N。" when it cannot be started, "应用在显示窗口前退出，Windows
    // 退出码 N。" when it ends first (the held process is dropped), and
    // "应用进程仍在启动。点击重试可再次检查同一进程。" when the limit passes (it stays held).
    // Only an ended process has an exit code: when waiting for it fails, the process stays held
    // and its windows are still looked for until the limit. Blocks up to the window limit.
    void launch(const std::filesystem::path& program, const std::filesystem::path& installDirectory,
                std::string_view productId);

    // A started process is held whose window has not been seen yet.
    bool pending() const { return launched_.has_value(); }

    // The held process's id, for tests and diagnostics; empty when none is held.
    std::optional<std::uint32_t> pendingProcessId() const;

  private:
    LaunchTiming timing_;
    std::optional<platform::Process> launched_;
};

}  // namespace installer
