#pragma once

#include <gtest/gtest.h>

#include "foundation/preflight_error.h"

namespace installer::test_support {

// Runs `action` and returns the PreflightError it raised; fails the test (and returns an empty
// failure) when it raised none.
template <typename Action>
PreflightError failureOf(Action&& action) {
    try {
        action();
    } catch (const PreflightError& error) {
        return error;
    }
    ADD_FAILURE() << "no PreflightError was raised";
    return PreflightError("", "", false);
}

}  // namespace installer::test_support
