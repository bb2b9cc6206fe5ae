#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "platform/lock.h"

// The install-directory lock: two installers never work on one install directory at the same
// time, whether they run in one process, in two processes of one user or in the sessions of
// different users. A directory's identity is hashed into a lock digest; the digest names a
// machine-wide lock, and a process-wide registry of held digests refuses a second lock inside
// this process (a Windows mutex can be taken again by its owner thread, so the system lock alone
// would not).
namespace installer {

// An owned install-directory lock, or nothing. Not copyable; moving transfers it. Destroying or
// releasing it releases the system lock and removes its digest from the registry. Acquire and
// release happen on the same thread (the GUI thread for the preflight service).
class InstallDirectoryLock {
  public:
    InstallDirectoryLock() = default;
    ~InstallDirectoryLock();
    InstallDirectoryLock(const InstallDirectoryLock&) = delete;
    InstallDirectoryLock& operator=(const InstallDirectoryLock&) = delete;
    InstallDirectoryLock(InstallDirectoryLock&& other) noexcept;
    InstallDirectoryLock& operator=(InstallDirectoryLock&& other) noexcept;

    // The lock digest while held; empty otherwise.
    const std::string& digest() const { return digest_; }
    bool isHeld() const { return mutexHandle_.isHeld(); }

    // Releases the lock; does nothing when none is held (idempotent). Never blocks beyond the
    // registry mutex.
    void release();

  private:
    friend InstallDirectoryLock lockInstallDirectory(const std::filesystem::path& directory);
    friend std::optional<InstallDirectoryLock> tryLockDigest(std::string_view digest);

    InstallDirectoryLock(std::string digest, platform::NamedLock mutexHandle);
    // Registry check and machine-wide lock, atomically with respect to the registry.
    static InstallDirectoryLock acquire(const std::string& digest);

    std::string digest_;
    platform::NamedLock mutexHandle_;
};

// The identity of a directory: its weakly canonical form, written as Windows text ("C:\..."),
// lower-cased per code point independent of the locale, trailing "/" removed, in UTF-8. Every
// way of writing one directory (letter case, "." and "..", "\" or "/", a trailing separator, a
// link in its existing part) gives the same identity, and it is the value the package installer
// computes for the same directory. Raises std::filesystem::filesystem_error ("weakly_canonical")
// when the path cannot be canonicalized, and "lock-error" "无法规范化安装目录身份。" (not
// retryable) when the result cannot be written as Windows text or lower-cased.
// Any thread; reads the file system to resolve the existing part of the path.
std::string directoryIdentity(const std::filesystem::path& directory);

// SHA-256 of the identity's bytes as digest text. Raises "lock-error" "无法生成实例锁身份。"
// (not retryable). Any thread; never blocks.
std::string lockDigest(std::string_view identity);

// Takes the lock of `directory` (lockDigest of directoryIdentity). Never waits for a holder.
// Raises what directoryIdentity and lockDigest raise, and "instance-locked" (retryable) with
// "另一安装器正在操作此安装目录。" when this process or another installer holds it, or
// "无法取得此目录的全局实例锁，可能已有其他用户的安装器。" when the machine-wide lock cannot be
// opened (typically another user's installer holds it), or "无法取得此目录的全局实例锁：目录
// <directory> 可被其他用户写入。" when it lies where another user can change it (on Linux the
// Wine prefix or a directory above it fails the secure-path rule). GUI thread.
InstallDirectoryLock lockInstallDirectory(const std::filesystem::path& directory);

// Takes the lock named by `digest` when it is free. Empty when `digest` is not digest text
// (nothing is touched then) or when the lock is held anywhere ("instance-locked"); other
// failures propagate. Any thread; release on the same thread.
std::optional<InstallDirectoryLock> tryLockDigest(std::string_view digest);

}  // namespace installer
