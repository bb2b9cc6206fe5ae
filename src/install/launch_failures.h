#pragma once

#include <cstdint>
#include <string>

#include "foundation/preflight_error.h"

// Every failure starting the installed application and waiting for its window raises. None is
// retryable as such: the install service offers its own launch retry.
namespace installer::launch_failures {

inline PreflightError notStarted(int windowsError) {
    return {"launch-failed", "应用未能启动，Windows 错误 " + std::to_string(windowsError) + "。",
            false};
}
inline PreflightError exitedBeforeWindow(std::uint32_t exitCode) {
    return {"launch-failed",
            "应用在显示窗口前退出，Windows 退出码 " + std::to_string(exitCode) + "。", false};
}
inline PreflightError stillStarting() {
    return {"launch-failed", "应用进程仍在启动。点击重试可再次检查同一进程。", false};
}

}  // namespace installer::launch_failures
