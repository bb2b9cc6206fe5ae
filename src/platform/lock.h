#pragma once

#include <cstdint>
#include <filesystem>
#include <string_view>

// A machine-wide exclusive lock named by a digest text, shared by every process of the machine
// (on Linux the machine is the Wine prefix, so every process of its owner). The kernel drops it
// when its holder dies, so a lock abandoned by a crashed installer is simply free again.
namespace installer::platform {

// An owned lock (or nothing). Not copyable; moving transfers ownership. Destroying or releasing
// it releases the lock. Acquire and release happen on the same thread (a Windows mutex belongs
// to the thread that took it).
class NamedLock {
  public:
    NamedLock() = default;
    // Adopts a system handle that already holds the lock; for the platform implementations.
    explicit NamedLock(std::intptr_t handle) : handle_(handle) {}
    ~NamedLock() { release(); }
    NamedLock(const NamedLock&) = delete;
    NamedLock& operator=(const NamedLock&) = delete;
    NamedLock(NamedLock&& other) noexcept : handle_(other.handle_) { other.handle_ = kNoHandle; }
    NamedLock& operator=(NamedLock&& other) noexcept {
        if (this != &other) {
            release();
            handle_ = other.handle_;
            other.handle_ = kNoHandle;
        }
        return *this;
    }

    bool isHeld() const { return handle_ != kNoHandle; }

    // Releases the lock when one is held; otherwise does nothing. Never blocks.
    void release();

    static constexpr std::intptr_t kNoHandle = -1;

  private:
    std::intptr_t handle_ = kNoHandle;
};

enum class NamedLockStatus {
    acquired,       // the returned lock is held
    heldElsewhere,  // another holder (another process, or another lock object here) has it
    inaccessible,   // the lock object cannot be opened, typically because another user owns it
};

struct NamedLockAttempt {
    NamedLockStatus status;
    NamedLock lock;  // held exactly when status is acquired
    // Inaccessible because another user can change this directory (the lock's own directory or
    // one above it, secure_path.h); empty for any other outcome.
    std::filesystem::path exposedDirectory;
};

// Tries once to take the lock named `digest` (64 lower-case hexadecimal characters; any other
// name is inaccessible). Never waits for a holder. Windows: the mutex
// "Global\VantrellInstaller-<digest>". Linux: flock on "<digest>.lock" in the directory
// ".VantrellInstaller-locks" of the Wine prefix, created private to the user and refused
// (inaccessible) when it is a link, not a directory or another user's, or when it or any directory
// above it (the prefix included) fails the secure-path rule, which `exposedDirectory` then names;
// lock files are created private to the user and never deleted. No prefix: inaccessible. Any
// thread; does not block beyond a few file-system calls.
NamedLockAttempt tryAcquireNamedLock(std::string_view digest);

}  // namespace installer::platform
