#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "foundation/preflight_error.h"

namespace installer::test_support {

// Runs `action` and returns the PreflightError it raised, failing the test when it raised none
// or raised something else.
inline PreflightError raisedBy(const std::function<void()>& action) {
    try {
        action();
    } catch (const PreflightError& error) {
        return error;
    } catch (const std::exception& other) {
        ADD_FAILURE() << "raised another exception: " << other.what();
        return PreflightError("", "", false);
    }
    ADD_FAILURE() << "no PreflightError was raised";
    return PreflightError("", "", false);
}

inline void expectFailure(const PreflightError& error, const std::string& code,
                          const std::string& message, bool retryable = false) {
    EXPECT_EQ(error.code, code);
    EXPECT_STREQ(error.what(), message.c_str());
    EXPECT_EQ(error.retryable, retryable);
}

}  // namespace installer::test_support
