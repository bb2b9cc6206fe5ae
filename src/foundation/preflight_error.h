#pragma once

#include <stdexcept>
#include <string>
#include <string_view>

namespace installer {

// The one failure type of the whole program: a stable short code ("path-link"), a user-facing
// Chinese sentence (what()) and whether running the same step again may succeed. Thrown by value,
// caught by reference; copies are independent values.
class PreflightError : public std::runtime_error {
  public:
    PreflightError(std::string_view code, const std::string& message, bool retryable)
        : std::runtime_error(message), code(code), retryable(retryable) {}

    std::string code;
    bool retryable;
};

// True when the failure concerns the chosen install location, the download cache location or
// their volumes, so the user is offered to pick another place. Byte-exact, case-sensitive.
bool isLocationFailure(std::string_view code);

}  // namespace installer
