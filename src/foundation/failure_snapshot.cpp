/*
 * Copies one failure into a fresh Error snapshot, leaving the fields it does not set at their
 * defaults.
 */
#include "foundation/failure_snapshot.h"

#include "platform/unicode_text.h"

namespace installer {

StatusSnapshot failureSnapshot(const PreflightError& error) {
    StatusSnapshot snapshot;
    snapshot.phase = InstallPhase::Error;
    snapshot.message = platform::wideFromUtf8Replacing(error.what());
    snapshot.code = error.code;
    // A location failure is retryable even when the error itself says false.
    snapshot.retryable = error.retryable || isLocationFailure(error.code);
    snapshot.progress = -1.0;
    return snapshot;
}

}  // namespace installer
