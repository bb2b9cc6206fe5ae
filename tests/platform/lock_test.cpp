/*
 * Exercises the named lock through its whole life: taking it, being refused, releasing it, moving
 * it and being turned away for a malformed name. Attempts are made both on the test's own thread
 * and on a short-lived second one, because exclusion has to hold in either case. Each test draws
 * fresh names from uniqueLockName, so one test's locks do not collide with another's.
 */
#include "platform/lock.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "platform/support/named_lock_scope.h"

// What every system's install-directory lock does within one process.
namespace installer::platform {
namespace {

using test_support::uniqueLockName;

// The scope member is built before a test's body and destroyed after the body's locals, so it
// outlasts the locks taken there.
class SharedNamedLockTest : public ::testing::Test {
  protected:
    test_support::NamedLockScope scope_;
};

NamedLockStatus attemptOnAnotherThread(const std::string& digest) {
    NamedLockStatus status = NamedLockStatus::inaccessible;
    // Joining at once makes the write to `status` visible before it is read. The attempt is
    // destroyed when the thread's function ends, so a lock acquired here is given up again and
    // does not disturb later steps.
    std::thread([&] {
        NamedLockAttempt attempt = tryAcquireNamedLock(digest);
        status = attempt.status;
    }).join();
    return status;
}

TEST_F(SharedNamedLockTest, HeldLockExcludesOtherHoldersUntilReleased) {
    const std::string name = uniqueLockName();
    NamedLockAttempt first = tryAcquireNamedLock(name);
    ASSERT_EQ(first.status, NamedLockStatus::acquired);
    EXPECT_TRUE(first.lock.isHeld());

    EXPECT_EQ(attemptOnAnotherThread(name), NamedLockStatus::heldElsewhere);
    // A second lock object is refused on the holder's own thread too (a Windows mutex could be
    // taken again by the thread that owns it).
    NamedLockAttempt second = tryAcquireNamedLock(name);
    EXPECT_EQ(second.status, NamedLockStatus::heldElsewhere);
    EXPECT_FALSE(second.lock.isHeld());

    first.lock.release();
    EXPECT_FALSE(first.lock.isHeld());
    first.lock.release();  // idempotent
    // Success here shows that the lock is really free after release, not merely that the object
    // reports itself as not held.
    EXPECT_EQ(attemptOnAnotherThread(name), NamedLockStatus::acquired);
}

TEST_F(SharedNamedLockTest, DifferentNamesDoNotExcludeEachOther) {
    NamedLockAttempt first = tryAcquireNamedLock(uniqueLockName());
    NamedLockAttempt second = tryAcquireNamedLock(uniqueLockName());
    EXPECT_EQ(first.status, NamedLockStatus::acquired);
    EXPECT_EQ(second.status, NamedLockStatus::acquired);
}

TEST_F(SharedNamedLockTest, OwnershipMovesWithTheObject) {
    const std::string name = uniqueLockName();
    NamedLock moved;
    {
        NamedLockAttempt attempt = tryAcquireNamedLock(name);
        ASSERT_EQ(attempt.status, NamedLockStatus::acquired);
        moved = std::move(attempt.lock);
        EXPECT_FALSE(attempt.lock.isHeld());
    }  // the moved-from object is destroyed here and must not release
    EXPECT_TRUE(moved.isHeld());
    EXPECT_EQ(attemptOnAnotherThread(name), NamedLockStatus::heldElsewhere);

    { NamedLock scoped = std::move(moved); }  // destroying the owner releases
    EXPECT_EQ(attemptOnAnotherThread(name), NamedLockStatus::acquired);
}

TEST_F(SharedNamedLockTest, NamesThatAreNotDigestTextAreRefused) {
    // 64 lowercase hex digits form an acceptable name. The last three rows below are also 64
    // characters long (3 + 61, 60 + 4 and 63 + 1), so a length check alone would let them through.
    const std::string valid(64, 'a');
    const std::string names[] = {
        "",
        valid.substr(0, 63),
        valid + "a",
        std::string(64, 'A'),
        "../" + valid.substr(3),
        valid.substr(0, 60) + ".tmp",
        valid.substr(0, 63) + "g",
    };
    for (const std::string& name : names) {
        SCOPED_TRACE("name '" + name + "'");
        NamedLockAttempt attempt = tryAcquireNamedLock(name);
        // A malformed name is reported as inaccessible, not as heldElsewhere, so it cannot be
        // mistaken for a lock someone else holds.
        EXPECT_EQ(attempt.status, NamedLockStatus::inaccessible);
        EXPECT_FALSE(attempt.lock.isHeld());
    }
}

}  // namespace
}  // namespace installer::platform
