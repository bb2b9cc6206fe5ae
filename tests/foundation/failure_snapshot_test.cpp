/*
 * Checks the snapshot made from a PreflightError: the error phase, the message as wide text, and
 * neutral values in the fields a failure has no data for. A second test publishes such a snapshot
 * through a StatusModel and asks for a retry.
 */
#include "foundation/failure_snapshot.h"

#include <gtest/gtest.h>

#include <string>

#include "foundation/status_model.h"

namespace installer {
namespace {

TEST(FailureSnapshot, ReportsErrorWithWideMessageAndLocationRetry) {
    struct Case {
        const char* code;
        bool retryable;
        // The snapshot may raise the flag but not lower it: cache-invalid turns false into true,
        // while Path-link stays false because codes are compared with their exact case.
        bool expectedRetryable;
    };
    const Case cases[] = {
        {"no-version", true, true},        {"downgrade", false, false},
        {"cache-invalid", false, true},    {"path-link", false, true},
        {"disk-write", false, true},       {"Path-link", false, false},
        {"preflight-error", false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        const StatusSnapshot snapshot =
            failureSnapshot(PreflightError(c.code, "缓存目录无效：D:\\缓存。", c.retryable));
        EXPECT_EQ(snapshot.phase, InstallPhase::Error);
        EXPECT_EQ(snapshot.message, L"缓存目录无效：D:\\缓存。");
        EXPECT_EQ(snapshot.code, c.code);
        EXPECT_EQ(snapshot.retryable, c.expectedRetryable);
        EXPECT_EQ(snapshot.progress, -1.0);
        EXPECT_EQ(snapshot.downloadedBytes, 0u);
        EXPECT_EQ(snapshot.totalBytes, 0u);
        EXPECT_EQ(snapshot.bytesPerSecond, 0.0);
        EXPECT_FALSE(snapshot.cleanupDeferred);
        EXPECT_FALSE(snapshot.rebootRequired);
        EXPECT_EQ(snapshot.preflightResult, nullptr);
        EXPECT_EQ(snapshot.downloadResult, nullptr);
    }
}

TEST(FailureSnapshot, PublishedFailureCanBeRetried) {
    StatusModel model;
    StatusSnapshot preparing;
    preparing.phase = InstallPhase::Preparing;
    model.publish(preparing);
    model.publish(failureSnapshot(PreflightError("cache-invalid", "缓存目录无效。", false)));
    EXPECT_EQ(model.statusText(), L"安装未完成");
    // The error was built with the flag false. The snapshot raised it for cache-invalid, and that
    // raised value is what lets the retry through.
    EXPECT_TRUE(model.retry());
    // A retry does not wipe the published failure; its code can still be read afterwards.
    EXPECT_EQ(model.current().code, "cache-invalid");
}

}  // namespace
}  // namespace installer
