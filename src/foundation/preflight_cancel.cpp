/*
 * Reads the flag once and turns a set one into an exception that unwinds the caller's work.
 */
#include "foundation/preflight_cancel.h"

#include "foundation/failure_codes.h"
#include "foundation/preflight_error.h"

namespace installer {

void checkPreflightCancel(const std::atomic<bool>& cancel) {
    if (cancel.load()) {
        throw foundation_failures::preflightCancelled();
    }
}

}  // namespace installer
