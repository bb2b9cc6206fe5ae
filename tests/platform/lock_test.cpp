#include "platform/lock.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>

#include "platform/hash.h"
#include "platform/linux/lock_file.h"
#include "support/lock_holder_process.h"

namespace installer::platform {
namespace {

namespace fs = std::filesystem;
using test_support::LockHolderProcess;

constexpr uid_t kNobody = 65534;

// A digest no other test (in this or any concurrent run) uses, so tests share the machine-wide
// lock directory without meeting. The lock file it leaves behind is removed afterwards.
class UniqueLockName {
  public:
    UniqueLockName() {
        static std::atomic<int> counter{0};
        const std::string seed =
            "lock-test " + std::to_string(::getpid()) + " " + std::to_string(++counter) + " " +
            std::to_string(std::chrono::steady_clock::now().time_since_epoch().count());
        digest_ = digestText(*sha256Once(seed.data(), seed.size()));
    }
    ~UniqueLockName() {
        std::error_code ignored;
        fs::remove(file(), ignored);
    }
    const std::string& digest() const { return digest_; }
    fs::path file() const { return fs::path(kNamedLockDirectory) / (digest_ + ".lock"); }

  private:
    std::string digest_;
};

NamedLockStatus attemptOnAnotherThread(const std::string& digest) {
    NamedLockStatus status = NamedLockStatus::inaccessible;
    std::thread([&] { status = tryAcquireNamedLock(digest).status; }).join();
    return status;
}

TEST(NamedLockTest, HeldLockExcludesOtherHoldersUntilReleased) {
    UniqueLockName name;
    NamedLockAttempt first = tryAcquireNamedLock(name.digest());
    ASSERT_EQ(first.status, NamedLockStatus::acquired);
    EXPECT_TRUE(first.lock.isHeld());

    EXPECT_EQ(attemptOnAnotherThread(name.digest()), NamedLockStatus::heldElsewhere);
#ifndef _WIN32
    // Linux host: a second lock file description is refused even on the holder's own thread.
    // (A Windows mutex may be taken again by its owner thread; the install-directory lock keeps
    // its own registry of held digests for that reason.)
    NamedLockAttempt second = tryAcquireNamedLock(name.digest());
    EXPECT_EQ(second.status, NamedLockStatus::heldElsewhere);
    EXPECT_FALSE(second.lock.isHeld());
#endif

    first.lock.release();
    EXPECT_FALSE(first.lock.isHeld());
    first.lock.release();  // idempotent
    EXPECT_EQ(attemptOnAnotherThread(name.digest()), NamedLockStatus::acquired);
}

TEST(NamedLockTest, DifferentNamesDoNotExcludeEachOther) {
    UniqueLockName a;
    UniqueLockName b;
    NamedLockAttempt first = tryAcquireNamedLock(a.digest());
    NamedLockAttempt second = tryAcquireNamedLock(b.digest());
    EXPECT_EQ(first.status, NamedLockStatus::acquired);
    EXPECT_EQ(second.status, NamedLockStatus::acquired);
}

TEST(NamedLockTest, OwnershipMovesWithTheObject) {
    UniqueLockName name;
    NamedLock moved;
    {
        NamedLockAttempt attempt = tryAcquireNamedLock(name.digest());
        ASSERT_EQ(attempt.status, NamedLockStatus::acquired);
        moved = std::move(attempt.lock);
        EXPECT_FALSE(attempt.lock.isHeld());
    }  // the moved-from object is destroyed here and must not release
    EXPECT_TRUE(moved.isHeld());
    EXPECT_EQ(attemptOnAnotherThread(name.digest()), NamedLockStatus::heldElsewhere);

    { NamedLock scoped = std::move(moved); }  // destroying the owner releases
    EXPECT_EQ(attemptOnAnotherThread(name.digest()), NamedLockStatus::acquired);
}

TEST(NamedLockTest, NamesThatAreNotDigestTextAreRefusedWithoutTouchingTheDisk) {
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
        EXPECT_EQ(attempt.status, NamedLockStatus::inaccessible);
        EXPECT_FALSE(attempt.lock.isHeld());
        EXPECT_FALSE(fs::exists(fs::path(kNamedLockDirectory) / (name + ".lock")));
    }
}

TEST(NamedLockTest, AnotherProcessHoldingTheLockExcludesUsUntilItDies) {
    UniqueLockName name;
    LockHolderProcess holder(name.digest());
    ASSERT_EQ(holder.report(), "locked");

    EXPECT_EQ(tryAcquireNamedLock(name.digest()).status, NamedLockStatus::heldElsewhere);

    // A crashed holder: the kernel drops its lock, which is then acquired normally.
    holder.kill();
    NamedLockAttempt attempt = tryAcquireNamedLock(name.digest());
    EXPECT_EQ(attempt.status, NamedLockStatus::acquired);

    // And our lock keeps another process out in turn.
    LockHolderProcess second(name.digest());
    EXPECT_EQ(second.report(), "busy");
    EXPECT_EQ(second.finish(), 1);
}

TEST(NamedLockTest, AProcessThatReleasesAndExitsLeavesTheLockFree) {
    UniqueLockName name;
    LockHolderProcess holder(name.digest());
    ASSERT_EQ(holder.report(), "locked");
    EXPECT_EQ(holder.finish(), 0);
    EXPECT_EQ(tryAcquireNamedLock(name.digest()).status, NamedLockStatus::acquired);
}

// Linux host: the lock of another user is the lock file that user created. The file is created
// readable by everyone, so installers of different users exclude each other through flock; a
// file the current user cannot open at all is the case Windows reports as access denied on the
// other user's mutex.
class NamedLockOtherUserTest : public ::testing::Test {
  protected:
    void SetUp() override {
        if (::geteuid() != 0) {
            GTEST_SKIP() << "switching to another user needs root";
        }
        // Make sure the machine-wide directory exists before anyone else creates files in it.
        ASSERT_EQ(tryAcquireNamedLock(UniqueLockName().digest()).status, NamedLockStatus::acquired);
    }
};

TEST_F(NamedLockOtherUserTest, ALockFileTheUserCannotOpenIsInaccessible) {
    UniqueLockName name;
    const int fd = ::open(name.file().c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0);
    ::close(fd);

    LockHolderProcess holder(name.digest(), kNobody);
    EXPECT_EQ(holder.report(), "inaccessible");
    EXPECT_EQ(holder.finish(), 2);
}

TEST_F(NamedLockOtherUserTest, UsersExcludeEachOtherThroughTheSameFile) {
    UniqueLockName name;
    LockHolderProcess holder(name.digest(), kNobody);
    ASSERT_EQ(holder.report(), "locked");

    struct stat status {};
    ASSERT_EQ(::stat(name.file().c_str(), &status), 0);
    EXPECT_EQ(status.st_uid, kNobody);
    EXPECT_EQ(status.st_mode & 07777, 0644u);

    EXPECT_EQ(tryAcquireNamedLock(name.digest()).status, NamedLockStatus::heldElsewhere);
    holder.kill();
    // The other user's file is reused (opened, not re-created) once its holder is gone.
    NamedLockAttempt ours = tryAcquireNamedLock(name.digest());
    EXPECT_EQ(ours.status, NamedLockStatus::acquired);

    // The reverse: our file, their attempt.
    LockHolderProcess other(name.digest(), kNobody);
    EXPECT_EQ(other.report(), "busy");
}

// The lock directory and its files, exercised in a private directory so that creation can be
// observed (the machine-wide directory usually exists already).
class LockDirectoryTest : public ::testing::Test {
  protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "vantrell-lock-test-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        root_ = pattern;
        locks_ = root_ / "locks";
    }
    void TearDown() override {
        std::error_code ignored;
        fs::remove_all(root_, ignored);
    }

    static mode_t modeOf(const fs::path& path) {
        struct stat status {};
        return ::lstat(path.c_str(), &status) == 0 ? (status.st_mode & 07777) : 0;
    }

    fs::path root_;
    fs::path locks_;
    const std::string digest_ = std::string(64, '7');
};

TEST_F(LockDirectoryTest, CreatesTheDirectoryLikeTmpAndReadableLockFilesWhateverTheUmask) {
    const mode_t savedUmask = ::umask(077);
    NamedLockAttempt attempt = tryAcquireNamedLockIn(locks_, digest_);
    ::umask(savedUmask);
    ASSERT_EQ(attempt.status, NamedLockStatus::acquired);

    EXPECT_EQ(modeOf(locks_), 01777u);
    const fs::path file = locks_ / (digest_ + ".lock");
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(file)));
    EXPECT_EQ(modeOf(file), 0644u);

    attempt.lock.release();
    EXPECT_TRUE(fs::exists(file)) << "a lock file is never deleted";
    EXPECT_EQ(tryAcquireNamedLockIn(locks_, digest_).status, NamedLockStatus::acquired);
}

TEST_F(LockDirectoryTest, PlantedObjectsAreNeitherFollowedNorWaitedOn) {
    const fs::path file = locks_ / (digest_ + ".lock");
    const fs::path target = root_ / "target";
    struct Planted {
        const char* what;
        std::function<void()> plant;
    };
    const Planted cases[] = {
        {"symbolic link as lock file", [&] { fs::create_symlink(target, file); }},
        {"FIFO as lock file", [&] { ASSERT_EQ(::mkfifo(file.c_str(), 0644), 0); }},
        {"directory as lock file", [&] { fs::create_directory(file); }},
        {"symbolic link as lock directory",
         [&] {
             fs::remove(locks_);
             fs::create_symlink(root_ / "elsewhere", locks_);
             fs::create_directory(root_ / "elsewhere");
         }},
        {"file as lock directory",
         [&] {
             fs::remove(locks_);
             std::ofstream(locks_).put('x');
         }},
    };
    for (const Planted& planted : cases) {
        SCOPED_TRACE(planted.what);
        fs::remove_all(locks_);
        fs::remove_all(root_ / "elsewhere");
        fs::remove(target);
        std::ofstream(target) << "untouched";
        fs::create_directory(locks_);
        planted.plant();

        NamedLockAttempt attempt = tryAcquireNamedLockIn(locks_, digest_);
        EXPECT_EQ(attempt.status, NamedLockStatus::inaccessible);
        EXPECT_FALSE(attempt.lock.isHeld());
        EXPECT_EQ(fs::file_size(target), 9u);
        EXPECT_FALSE(fs::exists(root_ / "elsewhere" / (digest_ + ".lock")));
    }
}

}  // namespace
}  // namespace installer::platform
