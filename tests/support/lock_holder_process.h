#pragma once

#include <sys/types.h>

#include <optional>
#include <string>

#include "support/child_process.h"

namespace installer::test_support {

// A running tests/helpers/lock_holder: a separate process that tries to take one machine-wide
// lock and, when it got it, holds it until released or killed.
//
//   LockHolderProcess holder(digest);            // returns once the holder has reported
//   ASSERT_EQ(holder.report(), "locked");
//   ... the lock is taken by another process ...
//   holder.kill();                               // SIGKILL: the kernel drops the lock
//
// The program is found in $VANTRELL_BUILD_DIR/tests (set by ctest), else next to the running
// test executable. Destruction kills and reaps the process if it still runs.
class LockHolderProcess {
  public:
    // Starts the holder for `digest`; with `runAsUser`, the holder switches to that user and
    // group id before it tries (the test must run as root). Waits up to 30 s for the report.
    explicit LockHolderProcess(const std::string& digest,
                               std::optional<uid_t> runAsUser = std::nullopt);
    ~LockHolderProcess();
    LockHolderProcess(const LockHolderProcess&) = delete;
    LockHolderProcess& operator=(const LockHolderProcess&) = delete;

    // The holder's one-line report: "locked", "busy" or "inaccessible" ("" when it said nothing).
    const std::string& report() const { return report_; }

    // Ends the holder with SIGKILL and waits until it is gone, so its lock is abandoned.
    void kill();

    // Asks the holder to release its lock and exit (closes its input); returns its exit status,
    // or -1 when it did not exit normally.
    int finish();

  private:
    std::optional<ChildProcess> child_;
    std::string report_;
};

}  // namespace installer::test_support
