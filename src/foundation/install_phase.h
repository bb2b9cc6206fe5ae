#pragma once

#include <cstdint>

namespace installer {

// Where the whole flow stands. The numeric values are stable: phases 1..10 are busy (work runs in
// the foreground) and phases 1..7 can be cancelled by the user.
enum class InstallPhase : std::int32_t {
    Location = 0,        // install-location page; nothing runs in the foreground
    Preparing = 1,       // preflight checks running; also the state a retry starts from
    Fetching = 2,        // waiting for the release manifest
    PreflightReady = 3,  // preflight passed, download not yet started
    Downloading = 4,     // package download running
    RetryWaiting = 5,    // download interrupted, waiting before the next attempt
    Verifying = 6,       // verifying the downloaded package or its signature
    DownloadReady = 7,   // package downloaded and verified, install not yet started
    Authorizing = 8,     // waiting for the user's system elevation consent
    Installing = 9,      // package installer running or its result being examined
    Launching = 10,      // starting the installed application and waiting for its window
    Success = 11,        // finished successfully
    Error = 12,          // stopped by a failure
    Cancelled = 13,      // stopped by the user or by a cancelled system consent
};

// Phases 1..10: something runs and the window may not simply close.
constexpr bool isBusyPhase(InstallPhase phase) {
    return phase >= InstallPhase::Preparing && phase <= InstallPhase::Launching;
}

// Phases 1..7: the running service can still be stopped.
constexpr bool isCancellablePhase(InstallPhase phase) {
    return phase >= InstallPhase::Preparing && phase <= InstallPhase::DownloadReady;
}

}  // namespace installer
