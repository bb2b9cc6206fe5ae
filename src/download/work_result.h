#pragma once

#include <optional>

#include "foundation/preflight_error.h"

namespace installer {

// What the download service's cache worker reports when it ends, carried by its thread event:
// whether the file now lies verified in the payload, or the failure that stopped it.
struct WorkResult {
    bool ready = false;
    std::optional<PreflightError> error;
};

}  // namespace installer
