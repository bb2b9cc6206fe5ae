#pragma once

#include <cstdint>
#include <optional>

#include "foundation/install_phase.h"
#include "foundation/preflight_error.h"

namespace installer::install {

// One report of the install worker to the GUI thread: a step (Verifying, Authorizing, Installing,
// Launching, with progress or -1) or, with phase Success, the final outcome of a run.
struct Outcome {
    InstallPhase phase = InstallPhase::Success;
    // The package installer's exit code; 2 until it has returned, 0 in a launch retry.
    std::uint32_t exitCode = 2;
    std::optional<PreflightError> error;  // the failure that ended the run
    double progress = -1.0;               // overall progress of a progress report; -1 otherwise
    bool launchAttempted = false;         // the product's start was attempted
    bool launched = false;                // the product's start was confirmed
};

}  // namespace installer::install
