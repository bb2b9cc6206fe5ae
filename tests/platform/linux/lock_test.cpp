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
#include <optional>
#include <string>
#include <thread>

#include "platform/hash.h"
#include "platform/linux/lock_file.h"
#include "support/link_swap_race.h"
#include "support/lock_holder_process.h"
#include "support/unprivileged_child.h"

namespace installer::platform {
namespace {

namespace fs = std::filesystem;
using test_support::LockHolderProcess;

constexpr uid_t kNobody = 65534;

// A digest no other test (in this or any concurrent run) uses, so tests share the lock
// directory without meeting. The lock file it leaves behind is removed afterwards.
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
    fs::path file() const { return namedLockDirectory().value() / (digest_ + ".lock"); }

  private:
    std::string digest_;
};

// A throwaway prefix directory (readable by others, as a home's prefix is) named by WINEPREFIX
// while the test runs; the lock directory lives in it.
class ThrowawayPrefix {
  public:
    ThrowawayPrefix() {
        std::string pattern = (fs::temp_directory_path() / "vantrell-lock-prefix-XXXXXX").string();
        if (::mkdtemp(pattern.data()) != nullptr) {
            path_ = pattern;
            fs::permissions(path_, fs::perms::owner_all | fs::perms::group_read |
                                       fs::perms::group_exec | fs::perms::others_read |
                                       fs::perms::others_exec);
        }
    }
    ~ThrowawayPrefix() {
        std::error_code ignored;
        fs::remove_all(path_, ignored);
    }
    const fs::path& path() const { return path_; }

  private:
    fs::path path_;
};

// Names `prefix` in WINEPREFIX for its lifetime, then restores what was there.
class PrefixSelection {
  public:
    explicit PrefixSelection(const fs::path& prefix) {
        if (const char* saved = std::getenv("WINEPREFIX")) {
            saved_ = saved;
        }
        ::setenv("WINEPREFIX", prefix.c_str(), 1);
    }
    ~PrefixSelection() {
        if (saved_) {
            ::setenv("WINEPREFIX", saved_->c_str(), 1);
        } else {
            ::unsetenv("WINEPREFIX");
        }
    }

  private:
    std::optional<std::string> saved_;
};

class NamedLockTest : public ::testing::Test {
  protected:
    ThrowawayPrefix prefix_;
    PrefixSelection selection_{prefix_.path()};
};

NamedLockStatus attemptOnAnotherThread(const std::string& digest) {
    NamedLockStatus status = NamedLockStatus::inaccessible;
    std::thread([&] { status = tryAcquireNamedLock(digest).status; }).join();
    return status;
}

TEST_F(NamedLockTest, NamesThatAreNotDigestTextLeaveNoLockFile) {
    const std::string valid(64, 'a');
    for (const std::string& name : {"../" + valid.substr(3), valid.substr(0, 60) + ".tmp"}) {
        SCOPED_TRACE("name '" + name + "'");
        EXPECT_EQ(tryAcquireNamedLock(name).status, NamedLockStatus::inaccessible);
        EXPECT_FALSE(fs::exists(prefix_.path() / kNamedLockDirectoryName / (name + ".lock")));
    }
}

TEST_F(NamedLockTest, AnotherProcessHoldingTheLockExcludesUsUntilItDies) {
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

TEST_F(NamedLockTest, AProcessThatReleasesAndExitsLeavesTheLockFree) {
    UniqueLockName name;
    LockHolderProcess holder(name.digest());
    ASSERT_EQ(holder.report(), "locked");
    EXPECT_EQ(holder.finish(), 0);
    EXPECT_EQ(tryAcquireNamedLock(name.digest()).status, NamedLockStatus::acquired);
}

// Linux host: the machine is the prefix. Two prefixes never exclude each other, whoever owns
// them, and another user can neither plant nor delete anything in a prefix's lock directory.
TEST_F(NamedLockTest, TwoPrefixesLockingTheSameNameDoNotExcludeEachOther) {
    UniqueLockName name;
    ThrowawayPrefix other;
    std::optional<LockHolderProcess> holder;
    {
        PrefixSelection otherPrefix(other.path());
        holder.emplace(name.digest());
    }
    ASSERT_EQ(holder->report(), "locked");
    NamedLockAttempt ours = tryAcquireNamedLock(name.digest());
    EXPECT_EQ(ours.status, NamedLockStatus::acquired);
    EXPECT_TRUE(fs::exists(other.path() / kNamedLockDirectoryName / (name.digest() + ".lock")));
}

class NamedLockOtherUserTest : public NamedLockTest {
  protected:
    void SetUp() override {
        if (::geteuid() != 0) {
            GTEST_SKIP() << "switching to another user needs root";
        }
    }
};

TEST_F(NamedLockOtherUserTest, AnotherUsersPrefixAndOursDoNotExcludeEachOther) {
    UniqueLockName name;
    ThrowawayPrefix theirs;
    ASSERT_EQ(::chown(theirs.path().c_str(), kNobody, kNobody), 0);
    std::optional<LockHolderProcess> holder;
    {
        PrefixSelection theirPrefix(theirs.path());
        holder.emplace(name.digest(), kNobody);
    }
    ASSERT_EQ(holder->report(), "locked");
    EXPECT_EQ(tryAcquireNamedLock(name.digest()).status, NamedLockStatus::acquired);
}

TEST_F(NamedLockOtherUserTest, AnotherUserCanNeitherPlantNorRemoveLockFiles) {
    UniqueLockName name;
    NamedLockAttempt ours = tryAcquireNamedLock(name.digest());
    ASSERT_EQ(ours.status, NamedLockStatus::acquired);
    const fs::path directory = namedLockDirectory().value();
    struct stat status {};
    ASSERT_EQ(::lstat(directory.c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 07777, 0700u);
    ASSERT_EQ(::lstat(name.file().c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 07777, 0600u);

    // Another user aims at our prefix: the held lock file cannot be removed or replaced, and
    // no lock file of theirs can be planted for a name we have not locked yet.
    UniqueLockName unlocked;
    const fs::path heldFile = name.file();
    const fs::path plantedFile = unlocked.file();
    const std::string attempts = test_support::runAsUnprivilegedUser([&] {
        std::string result;
        result += ::unlink(heldFile.c_str()) == 0 ? "removed " : "kept ";
        const int fd = ::open(plantedFile.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
        result += fd >= 0 ? "planted " : "refused ";
        result += tryAcquireNamedLock(name.digest()).status == NamedLockStatus::acquired
                      ? "locked"
                      : "not-locked";
        return result;
    });
    EXPECT_EQ(attempts, "kept refused not-locked");
    EXPECT_TRUE(fs::exists(heldFile));
    EXPECT_EQ(attemptOnAnotherThread(name.digest()), NamedLockStatus::heldElsewhere);
    EXPECT_EQ(tryAcquireNamedLock(unlocked.digest()).status, NamedLockStatus::acquired);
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

TEST_F(LockDirectoryTest, CreatesAPrivateDirectoryAndPrivateLockFilesWhateverTheUmask) {
    const mode_t savedUmask = ::umask(0);
    NamedLockAttempt attempt = tryAcquireNamedLockIn(locks_, digest_);
    ::umask(savedUmask);
    ASSERT_EQ(attempt.status, NamedLockStatus::acquired);

    EXPECT_EQ(modeOf(locks_), 0700u);
    const fs::path file = locks_ / (digest_ + ".lock");
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(file)));
    EXPECT_EQ(modeOf(file), 0600u);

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
        {"lock directory writable by others", [&] { fs::permissions(locks_, fs::perms::all); }},
        {"lock directory of another owner",
         [&] {
             if (::geteuid() == 0) {
                 ASSERT_EQ(::chown(locks_.c_str(), kNobody, kNobody), 0);
             } else {
                 fs::permissions(locks_, fs::perms::all);  // the best an ordinary user can do
             }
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

// The prefix is where the lock directory lives: a prefix another user can change (its group
// is theirs too and may write, as a prefix made under umask 002 is) lets them move our lock
// directory aside and put one of theirs in its place. No lock is taken in such a prefix while
// they keep doing so, and every refusal names the prefix.
TEST_F(LockDirectoryTest, APrefixAnotherUserCanChangeIsRefusedWhileTheySwapTheLockDirectory) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "needs root to run the other user as a second uid";
    }
    ASSERT_EQ(::chown(root_.c_str(), 0, kNobody), 0);
    ASSERT_EQ(::chmod(root_.c_str(), 0775), 0);
    fs::create_directory(locks_);
    ASSERT_EQ(::chmod(locks_.c_str(), 0700), 0);
    const fs::path theirs = root_ / "their-locks";
    fs::create_directory(theirs);
    ASSERT_EQ(::chown(theirs.c_str(), kNobody, kNobody), 0);

    long acquired = 0;
    long refusedNamingThePrefix = 0;
    const test_support::RaceCounts counts = test_support::raceAgainstLinkSwaps(
        {{locks_, theirs}}, std::chrono::milliseconds(1500), [&] {
            NamedLockAttempt attempt = tryAcquireNamedLockIn(locks_, digest_);
            if (attempt.status == NamedLockStatus::acquired) {
                ++acquired;
            } else if (attempt.status == NamedLockStatus::inaccessible &&
                       attempt.exposedDirectory == root_) {
                ++refusedNamingThePrefix;
            }
        });
    EXPECT_GT(counts.swaps, 0) << "the other user made no swap";
    EXPECT_EQ(acquired, 0);
    EXPECT_EQ(refusedNamingThePrefix, counts.victimRounds);
    EXPECT_FALSE(fs::exists(theirs / (digest_ + ".lock")));

    // The same prefix given back to its owner alone works again.
    ASSERT_EQ(::chmod(root_.c_str(), 0755), 0);
    EXPECT_EQ(tryAcquireNamedLockIn(locks_, digest_).status, NamedLockStatus::acquired);
}

}  // namespace
}  // namespace installer::platform
