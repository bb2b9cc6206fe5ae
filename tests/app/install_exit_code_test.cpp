/*
 * Checks how the snapshot left by the install stage becomes the exit code of the process. Each
 * table row fills a fresh snapshot with a phase and two flags and compares the code returned for
 * it. The phase decides first, and the flags change the code just for Success.
 */
#include <gtest/gtest.h>

#include "app/installer_app.h"
#include "foundation/status_snapshot.h"

namespace installer {
namespace {

TEST(InstallExitCode, FollowsTheSnapshotTheInstallStageLeft) {
    struct Row {
        const char* name;
        InstallPhase phase;
        bool cleanupDeferred;
        bool rebootRequired;
        std::int32_t expected;
    };
    // With both flags set the result is 3011, not 3010, so the restart takes precedence.
    const Row rows[] = {
        {"plain success", InstallPhase::Success, false, false, 0},
        {"cleanup deferred", InstallPhase::Success, true, false, 3010},
        {"restart required", InstallPhase::Success, false, true, 3011},
        {"restart wins over a deferred cleanup", InstallPhase::Success, true, true, 3011},
        {"cancelled", InstallPhase::Cancelled, false, false, 1},
        {"failed", InstallPhase::Error, false, false, 2},
        {"flags outside Success count for nothing", InstallPhase::Error, true, true, 2},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        StatusSnapshot snapshot;
        snapshot.phase = row.phase;
        snapshot.cleanupDeferred = row.cleanupDeferred;
        snapshot.rebootRequired = row.rebootRequired;
        EXPECT_EQ(installExitCode(snapshot), row.expected);
    }
}

}  // namespace
}  // namespace installer
