#pragma once

#include "foundation/preflight_error.h"
#include "foundation/status_snapshot.h"

namespace installer {

// The snapshot that reports a preflight failure to the phase model: phase Error, the message as
// wide text, the code, retryable when the failure says so or when it concerns a location (the
// user may then pick another place), progress -1, every other field zero or empty.
// Pure; GUI thread (the caller publishes the result).
StatusSnapshot failureSnapshot(const PreflightError& error);

}  // namespace installer
