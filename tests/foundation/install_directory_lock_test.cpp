/*
 * Tests that an installation directory has one lock owner at a time, across threads, processes and
 * users. A Windows path is turned into a native one, directoryIdentity reduces it to a single
 * lower-case spelling, lockDigest hashes that spelling, and the digest names a file in the
 * machine-wide lock directory. lockInstallDirectory raises a PreflightError when the lock is
 * taken, whereas tryLockDigest starts from the digest and returns an empty result. The lock lives
 * as long as the returned object, so the tests steer it through scopes, moves and resets.
 */
#include "foundation/install_directory_lock.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <wx/string.h>

#include <atomic>
#include <cctype>
#include <chrono>
#include <clocale>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "foundation/preflight_error.h"
#include "platform/linux/lock_file.h"
#include "platform/paths.h"
#include "support/lock_holder_process.h"
#include "support/unprivileged_child.h"
#include "support/wine_prefix_fixture.h"

namespace installer {
namespace {

namespace fs = std::filesystem;
using test_support::LockHolderProcess;
using test_support::WinePrefixFixture;

// The first message is for a lock that is held, the second for a lock file that can't be opened at
// all. Both travel with the code instance-locked and are retryable.
const std::string kBusyMessage = "另一安装器正在操作此安装目录。";
const std::string kOtherUserMessage = "无法取得此目录的全局实例锁，可能已有其他用户的安装器。";

// The native path of a Windows text, the way the program takes a typed location.
fs::path nativeFromWindows(const std::string& utf8) {
    // A path without a native form makes value() throw, so a mistyped test path shows up here and
    // not as a strange identity later.
    return platform::nativePathFromWindows(wxString::FromUTF8(utf8).ToStdWstring()).value();
}

// "code|message|retryable" of the PreflightError `action` raises, "none" when it raises none.
std::string failureOf(const std::function<void()>& action) {
    // Joining the three parts lets one comparison cover them all and print them together on a
    // mismatch. Other exception types are not caught and pass through.
    try {
        action();
    } catch (const PreflightError& error) {
        return error.code + "|" + error.what() + "|" + (error.retryable ? "retryable" : "final");
    }
    return "none";
}

// A directory name no other test run (in this or any concurrent process) locks, so lock tests
// can share the machine-wide lock directory; the lock file is removed afterwards.
class InstallDirectoryLockTest : public ::testing::Test {
  protected:
    ~InstallDirectoryLockTest() override {
        for (const std::string& digest : usedDigests_) {
            // A destructor must not throw, so removal reports into an error code that is dropped.
            // A digest whose file was never created is no problem either, since removing a missing
            // file does nothing.
            std::error_code ignored;
            fs::remove(platform::namedLockDirectory().value_or(fs::path("/nonexistent")) /
                           (digest + ".lock"),
                       ignored);
        }
    }

    // "C:\Apps\Vantrell-<unique>" (exists on disk when `create`).
    std::string uniqueLocation(bool create = false) {
        // The counter separates calls within one process, the process ID separates runs going on
        // at the same time, and the clock reading helps when an ID is used again later.
        static std::atomic<int> counter{0};
        const std::string name =
            "Vantrell-" + std::to_string(::getpid()) + "-" + std::to_string(++counter) + "-" +
            std::to_string(std::chrono::steady_clock::now().time_since_epoch().count());
        if (create) {
            // Optional because a lock depends on the directory's spelling and not on its
            // existence; several tests lock a location that was never created.
            fs::create_directories(prefix_.driveC() / "Apps" / name);
        }
        const std::string location = "C:\\Apps\\" + name;
        // Noted before the caller can take the lock, so the file is cleaned up even if the test
        // stops at a failed ASSERT.
        usedDigests_.push_back(lockDigest(directoryIdentity(nativeFromWindows(location))));
        return location;
    }

    WinePrefixFixture prefix_;
    std::vector<std::string> usedDigests_;
};

using DirectoryIdentityTest = InstallDirectoryLockTest;

TEST_F(DirectoryIdentityTest, EverySpellingOfOneDirectoryGivesOneIdentity) {
    fs::create_directories(prefix_.driveC() / "Apps" / "Vantrell");
    fs::create_directory_symlink(prefix_.driveC() / "Apps", prefix_.driveC() / "Shortcut");
    // The spellings vary case, separator style, doubled and trailing separators, dot parts and a
    // symbolic link. The folder x is not created here, so x\.. has to cancel out without x being
    // found on disk.
    const char* spellings[] = {
        "C:\\Apps\\Vantrell",           "c:/apps/VANTRELL",
        "C:/Apps//Vantrell/",           "C:\\Apps\\Vantrell\\",
        "C:\\Apps\\.\\x\\..\\Vantrell",
        "C:\\Shortcut\\Vantrell",  // a link in the existing part
    };
    for (const char* spelling : spellings) {
        SCOPED_TRACE(spelling);
        EXPECT_EQ(directoryIdentity(nativeFromWindows(spelling)), "c:\\apps\\vantrell");
    }
    // The digest is the SHA-256 of the identity's UTF-8 bytes, as the package installer derives
    // it for the transaction directory.
    EXPECT_EQ(lockDigest("c:\\apps\\vantrell"),
              "7eeb1b02839dd7d32f94cc31fd971570de44b5a0b87e8ab68584272a20ca3fa0");
}

TEST_F(DirectoryIdentityTest, ATrailingSeparatorNamesTheSameDirectory) {
    // The order matters: the first pass runs before the directory is made, the second after it.
    // Both must agree, or a lock taken before installation would not match one taken once the
    // directory exists.
    for (bool exists : {false, true}) {
        SCOPED_TRACE(exists ? "existing" : "not yet created");
        if (exists) {
            fs::create_directories(prefix_.driveC() / "Apps" / "New");
        }
        const std::string identity = directoryIdentity(nativeFromWindows("C:\\Apps\\New"));
        EXPECT_EQ(identity, "c:\\apps\\new");
        EXPECT_EQ(directoryIdentity(nativeFromWindows("C:\\Apps\\New\\")), identity);
        // This path skips the Windows conversion. std::filesystem keeps an empty last element for
        // "New/", and that must not leak into the identity.
        EXPECT_EQ(directoryIdentity(prefix_.driveC() / "Apps" / "New/"), identity);
    }
}

TEST_F(DirectoryIdentityTest, LowerCasingIsPerCodePointAndIgnoresTheProcessLocale) {
    // Copied into a string because the next setlocale call may overwrite the storage the returned
    // pointer refers to.
    const std::string saved = std::setlocale(LC_ALL, nullptr);
    for (const char* locale : {"C", "C.UTF-8", "POSIX"}) {
        SCOPED_TRACE(locale);
        // A locale the machine does not have leaves the current one in place, so the pass would
        // prove nothing new.
        if (std::setlocale(LC_ALL, locale) == nullptr) {
            continue;
        }
        // In the C locale the standard tolower changes only ASCII letters, so Ä, ΣΟΦΙΑ and ЖУК
        // show that the lower-casing does not rely on it. Characters without case stay as they
        // are.
        EXPECT_EQ(directoryIdentity(nativeFromWindows("C:\\Ärger\\ΣΟΦΙΑ\\ЖУК\\Vantrell企业版")),
                  "c:\\ärger\\σοφια\\жук\\vantrell企业版");
    }
    // The locale belongs to the whole process, so later tests would otherwise inherit the last one
    // set here.
    std::setlocale(LC_ALL, saved.c_str());
}

TEST_F(DirectoryIdentityTest, APathNoDriveReachesHasNoIdentity) {
    // In a Wine prefix Z: usually maps the root of the file system. Without it a directory beside
    // the prefix lies under no drive, so it has no Windows spelling to build an identity from.
    prefix_.removeDrive('z');
    EXPECT_EQ(failureOf([&] { directoryIdentity(prefix_.prefix().parent_path() / "elsewhere"); }),
              "lock-error|无法规范化安装目录身份。|final");
}

TEST_F(InstallDirectoryLockTest, ASecondLockOnTheSameDirectoryFailsInsideOneProcess) {
    const std::string location = uniqueLocation();
    InstallDirectoryLock lock = lockInstallDirectory(nativeFromWindows(location));
    ASSERT_TRUE(lock.isHeld());
    EXPECT_EQ(lock.digest(), lockDigest(directoryIdentity(nativeFromWindows(location))));

    std::string upperCase = location;
    for (char& c : upperCase) {
        // The cast to unsigned char is required: toupper has undefined behaviour for a negative
        // char value.
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    // Same thread, other spellings, and another thread of this process.
    for (const std::string& spelling : {location, upperCase, location + "\\"}) {
        SCOPED_TRACE(spelling);
        // Conflicts inside one process need their own test, because classic fcntl record locks
        // belong to the process and would simply grant the second request.
        EXPECT_EQ(failureOf([&] { lockInstallDirectory(nativeFromWindows(spelling)); }),
                  "instance-locked|" + kBusyMessage + "|retryable");
    }
    std::string fromThread;
    // The thread is joined before its result is read, so there is no data race. failureOf catches
    // the error inside the thread, where an escaping exception would end the whole program.
    std::thread([&] {
        fromThread = failureOf([&] { lockInstallDirectory(nativeFromWindows(location)); });
    }).join();
    EXPECT_EQ(fromThread, "instance-locked|" + kBusyMessage + "|retryable");
    EXPECT_FALSE(tryLockDigest(lock.digest()).has_value());

    lock.release();
    EXPECT_FALSE(lock.isHeld());
    // A second release must do nothing, and the directory can still be locked again afterwards.
    lock.release();
    InstallDirectoryLock again = lockInstallDirectory(nativeFromWindows(location));
    EXPECT_TRUE(again.isHeld());
}

TEST_F(InstallDirectoryLockTest, OwnershipFollowsMovesAndEndsWithTheLastOwner) {
    const fs::path directory = nativeFromWindows(uniqueLocation(true));
    // An optional lets the test end ownership at a chosen point with reset().
    std::optional<InstallDirectoryLock> holder;
    {
        InstallDirectoryLock lock = lockInstallDirectory(directory);
        holder = std::move(lock);
        EXPECT_FALSE(lock.isHeld());
        EXPECT_TRUE(lock.digest().empty());
    }  // the moved-from lock releases nothing
    ASSERT_TRUE(holder->isHeld());
    // If the destructor of the moved-from lock had let go of the file, this attempt would succeed
    // and give "none".
    EXPECT_NE(failureOf([&] { lockInstallDirectory(directory); }), "none");

    // Assigning over a held lock releases the one it held.
    const fs::path other = nativeFromWindows(uniqueLocation());
    *holder = lockInstallDirectory(other);
    // A successful attempt drops its lock at once, because the returned object is a temporary.
    // Probing therefore leaves the directory free for the next line.
    EXPECT_EQ(failureOf([&] { lockInstallDirectory(directory); }), "none");
    EXPECT_NE(failureOf([&] { lockInstallDirectory(other); }), "none");

    holder.reset();  // destruction releases
    EXPECT_EQ(failureOf([&] { lockInstallDirectory(other); }), "none");
}

TEST_F(InstallDirectoryLockTest, AnotherProcessExcludesUsUntilItDies) {
    const fs::path directory = nativeFromWindows(uniqueLocation(true));
    const std::string digest = lockDigest(directoryIdentity(directory));

    LockHolderProcess holder(digest);
    // The report has to arrive first; only then is it certain that the other process owns the lock
    // before this one tries.
    ASSERT_EQ(holder.report(), "locked");
    EXPECT_EQ(failureOf([&] { lockInstallDirectory(directory); }),
              "instance-locked|" + kBusyMessage + "|retryable");
    EXPECT_FALSE(tryLockDigest(digest).has_value());

    // The holder crashes: its lock is abandoned and taken over normally.
    holder.kill();
    // Nothing is cleaned up between the kill and this call, so a lock file left behind by a dead
    // process must not count as held.
    InstallDirectoryLock lock = lockInstallDirectory(directory);
    EXPECT_TRUE(lock.isHeld());

    // Now the roles are reversed: this process holds the lock and the other one is turned away.
    LockHolderProcess latecomer(digest);
    EXPECT_EQ(latecomer.report(), "busy");
}

TEST_F(InstallDirectoryLockTest, ALockOfAnotherUserThatCannotBeOpenedSaysSo) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "needs root to create a lock file another user cannot open";
    }
    const fs::path directory = nativeFromWindows(uniqueLocation(true));
    const std::string digest = lockDigest(directoryIdentity(directory));
    {
        // Make sure the machine-wide directory exists, then leave a private lock file there.
        std::optional<InstallDirectoryLock> probe = tryLockDigest(digest);
        // The probe gives up its lock at the end of this block, so the file can be replaced below
        // without anyone holding it.
        ASSERT_TRUE(probe.has_value());
    }
    const fs::path lockFile =
        platform::namedLockDirectory().value_or(fs::path("/nonexistent")) / (digest + ".lock");
    fs::remove(lockFile);
    // O_EXCL insists on creating the file, which is why the old one is removed first. Mode 0600
    // then leaves it readable and writable by its owner, root, alone.
    const int fd = ::open(lockFile.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0);
    ::close(fd);
    // The other user must be able to enter the prefix. Otherwise the attempt could fail while the
    // directory is being resolved, before the lock file is ever reached.
    fs::permissions(prefix_.prefix(), fs::perms::others_read | fs::perms::others_exec,
                    fs::perm_options::add);

    // Both ways of locking run as the other user: one has to explain the failure, the other has to
    // come back empty without raising an error.
    const std::string asOtherUser = test_support::runAsUnprivilegedUser([&] {
        return failureOf([&] { lockInstallDirectory(directory); }) + "|" +
               (tryLockDigest(digest).has_value() ? "locked" : "none");
    });
    EXPECT_EQ(asOtherUser, "instance-locked|" + kOtherUserMessage + "|retryable|none");
}

TEST_F(InstallDirectoryLockTest, TryLockDigestTakesOnlyFreeWellFormedDigests) {
    const std::string digest = lockDigest(directoryIdentity(nativeFromWindows(uniqueLocation())));
    std::string upperCase = digest;
    for (char& c : upperCase) {
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    // The "../" entry still has 3 + 61 = 64 characters, so a length check alone would let it
    // through and the file name would point outside the lock directory. The others break the
    // length, the case or the hex alphabet.
    for (const std::string& malformed :
         {upperCase, digest.substr(0, 63), digest + "0", std::string(), "../" + digest.substr(3),
          digest.substr(0, 63) + "g"}) {
        SCOPED_TRACE(malformed);
        EXPECT_FALSE(tryLockDigest(malformed).has_value());
        // The refusal must come before the file is created, or each malformed digest would leave
        // litter in a directory shared by the whole machine.
        EXPECT_FALSE(fs::exists(platform::namedLockDirectory().value_or(fs::path("/nonexistent")) /
                                (malformed + ".lock")));
    }

    std::optional<InstallDirectoryLock> lock = tryLockDigest(digest);
    ASSERT_TRUE(lock.has_value());
    EXPECT_EQ(lock->digest(), digest);
    EXPECT_FALSE(tryLockDigest(digest).has_value());
    lock.reset();
    EXPECT_TRUE(tryLockDigest(digest).has_value());
}

TEST_F(InstallDirectoryLockTest, ThreadsRacingForOneDigestLetExactlyOneWin) {
    const std::string digest = lockDigest(directoryIdentity(nativeFromWindows(uniqueLocation())));
    constexpr int kThreads = 8;
    std::atomic<int> ready{0};
    std::atomic<int> attempts{0};
    std::atomic<int> winners{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i) {
        threads.emplace_back([&] {
            ++ready;
            // A start gate: no thread tries before all eight are running, so the attempts overlap
            // as closely as possible.
            while (ready.load() < kThreads) {
                std::this_thread::yield();
            }
            std::optional<InstallDirectoryLock> lock = tryLockDigest(digest);
            winners += lock ? 1 : 0;
            // Losers count as well; if only winners did, the count would never reach eight and the
            // threads would spin forever.
            ++attempts;
            // A winner holds its lock until every thread has tried (and releases it on the
            // thread that took it).
            while (attempts.load() < kThreads) {
                std::this_thread::yield();
            }
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    // Zero would mean that a free lock was refused to everyone. Two would mean two owners at once,
    // since the first winner keeps its lock until all eight attempts are over.
    EXPECT_EQ(winners.load(), 1);
}

}  // namespace
}  // namespace installer
