/*
 * Checks which error codes count as a problem with the chosen location, and that PreflightError
 * can be copied, assigned and caught like an ordinary standard exception.
 */
#include "foundation/preflight_error.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace installer {
namespace {

TEST(IsLocationFailure, MatchesPathPrefixAndListedCodesExactly) {
    struct Case {
        const char* code;
        bool expected;
    };
    // A code qualifies if it begins with "path-" or equals a listed code. So "path-" alone passes,
    // while "path", a leading space or different case fails, and temp-space-insufficient fails
    // although it ends like a listed one.
    const Case cases[] = {
        {"path-link", true},
        {"path-", true},
        {"path-inaccessible", true},
        {"space-unknown", true},
        {"volume-readonly", true},
        {"installed-unknown", true},
        {"space-insufficient", true},
        {"cache-space-insufficient", true},
        {"cache-unwritable", true},
        {"cache-invalid", true},
        {"disk-write", true},
        {"space-overflow", false},
        {"no-version", false},
        {"path", false},
        {"Path-link", false},
        {"DISK-WRITE", false},
        {"Cache-Invalid", false},
        {"temp-space-insufficient", false},
        {"", false},
        {" path-link", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        EXPECT_EQ(isLocationFailure(c.code), c.expected);
    }
}

TEST(PreflightError, CopyKeepsCodeMessageAndFlagIndependentOfSource) {
    auto source = std::make_unique<PreflightError>("disk-write", "无法写入。", true);
    const PreflightError copy = *source;
    // The source is destroyed before the copy is read, so a copy that only pointed at the source's
    // text would be caught here.
    source.reset();
    EXPECT_EQ(copy.code, "disk-write");
    EXPECT_STREQ(copy.what(), "无法写入。");
    EXPECT_TRUE(copy.retryable);

    PreflightError assigned("other", "别的。", false);
    // Assignment has to replace the text behind what() along with the code and the flag.
    assigned = copy;
    EXPECT_EQ(assigned.code, "disk-write");
    EXPECT_STREQ(assigned.what(), "无法写入。");
    EXPECT_TRUE(assigned.retryable);
}

TEST(PreflightError, IsCaughtAsStandardException) {
    try {
        throw PreflightError("no-version", "没有版本。", false);
    } catch (const std::exception& error) {
        EXPECT_STREQ(error.what(), "没有版本。");
    }
}

}  // namespace
}  // namespace installer
