#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "foundation/install_phase.h"
#include "foundation/preflight_records.h"

namespace installer {

// The verified download; defined by the download subsystem.
struct DownloadResult;

// One published state of the flow. A plain value: services build it on the GUI thread and
// StatusModel::publish copies it.
struct StatusSnapshot {
    InstallPhase phase = InstallPhase::Location;
    std::uint64_t downloadedBytes = 0;  // bytes of the package present so far
    std::uint64_t totalBytes = 0;       // package size; 0 while unknown
    double bytesPerSecond = 0.0;        // current download speed; used only in Downloading
    // Failure message in Error/Cancelled, wait text in RetryWaiting, step text in Installing.
    std::wstring message;
    bool retryable = false;        // Error or Cancelled that the user may retry
    bool cleanupDeferred = false;  // Success where the package asked for a later cleanup (3010)
    bool rebootRequired = false;   // Success where the package asked for a restart (3011)
    std::string code;              // failure or outcome code (UTF-8); empty when none
    std::shared_ptr<const PreflightResult> preflightResult;
    std::shared_ptr<const DownloadResult> downloadResult;
    double progress = -1.0;  // explicit overall progress in [0, 1]; -1 derives it from the phase
};

}  // namespace installer
