#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "app/flow_stage.h"
#include "foundation/status_snapshot.h"

namespace installer {

// What the flow controller keeps between the notices of the model and the services. Owned by
// the application for the whole run; GUI thread only.
struct FlowState {
    // Which service a retry or cancel addresses.
    FlowStage activeStage = FlowStage::Preflight;
    // Process exit code used when the event loop itself ends with 0.
    std::int32_t exitCode = 0;
    // A window close was refused while a service was still running; close once it stopped.
    bool closeAfterCancel = false;
    // A download cache directory chosen by the user, remembered after the next good preflight.
    std::optional<std::filesystem::path> pendingCacheDirectory;
    // The last text written to the error report file.
    std::wstring lastReportText;
    // The last failure published (phase Error or Cancelled). The model's retry replaces the
    // failure with Preparing before the retry handler runs; the handler's dialog shows this
    // failure's message, and a retry the user abandons puts it back.
    std::optional<StatusSnapshot> lastFailure;
};

}  // namespace installer
