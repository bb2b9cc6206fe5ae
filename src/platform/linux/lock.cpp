#include "platform/lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "platform/linux/lock_file.h"
#include "platform/linux/wine_prefix.h"
#include "platform/secure_path.h"

namespace installer::platform {
namespace {

bool isDigestText(std::string_view name) {
    if (name.size() != 64) {
        return false;
    }
    for (char c : name) {
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) {
            return false;
        }
    }
    return true;
}

class Descriptor {
  public:
    explicit Descriptor(int fd) : fd_(fd) {}
    ~Descriptor() {
        if (fd_ >= 0) {
            ::close(fd_);
        }
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;

    int get() const { return fd_; }
    bool isOpen() const { return fd_ >= 0; }
    int take() {
        int fd = fd_;
        fd_ = -1;
        return fd;
    }

  private:
    int fd_;
};

// Opens the lock directory, creating it mode 0700. It must be a real directory (not a link)
// owned by the current user and writable by nobody else: whoever else could write it could
// delete a held lock file (so that two installers lock two different files of one name) or plant
// one that nobody may open. The umask would narrow the mode given to mkdir, hence the fchmod.
Descriptor openLockDirectory(const std::filesystem::path& directory) {
    constexpr int kFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
    for (int attempt = 0; attempt < 2; ++attempt) {
        Descriptor existing(::open(directory.c_str(), kFlags));
        if (existing.isOpen()) {
            struct stat status {};
            if (::fstat(existing.get(), &status) != 0 || !S_ISDIR(status.st_mode) ||
                status.st_uid != ::geteuid() || (status.st_mode & 0022) != 0) {
                return Descriptor(-1);
            }
            return Descriptor(existing.take());
        }
        if (errno != ENOENT) {
            return Descriptor(-1);
        }
        if (::mkdir(directory.c_str(), 0700) == 0) {
            Descriptor created(::open(directory.c_str(), kFlags));
            if (!created.isOpen() || ::fchmod(created.get(), 0700) != 0) {
                return Descriptor(-1);
            }
            return Descriptor(created.take());
        }
        if (errno != EEXIST) {
            return Descriptor(-1);
        }
        // Another installer created it between our open and mkdir: check and open theirs.
    }
    return Descriptor(-1);
}

// Opens "<digest>.lock", creating it (mode 0600) only when it does not exist yet. The file is
// opened read-only (flock needs no more), non-blocking so that a FIFO planted under the name
// cannot hang us, and is never deleted: deleting a lock file lets two installers lock two
// different files of the same name.
Descriptor openLockFile(int directory, const std::string& name) {
    constexpr int kFlags = O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK | O_NOCTTY;
    for (int attempt = 0; attempt < 3; ++attempt) {
        Descriptor existing(::openat(directory, name.c_str(), kFlags));
        if (existing.isOpen() || errno != ENOENT) {
            return Descriptor(existing.take());
        }
        Descriptor created(::openat(directory, name.c_str(), kFlags | O_CREAT | O_EXCL, 0600));
        if (created.isOpen()) {
            return Descriptor(created.take());
        }
        if (errno != EEXIST) {
            return Descriptor(-1);
        }
    }
    return Descriptor(-1);
}

}  // namespace

void NamedLock::release() {
    if (handle_ == kNoHandle) {
        return;
    }
    const int fd = static_cast<int>(handle_);
    handle_ = kNoHandle;
    // Unlock explicitly: a child forked without exec shares the open file description, and
    // closing only our descriptor would leave the lock held through the child's copy.
    ::flock(fd, LOCK_UN);
    ::close(fd);
}

NamedLockAttempt tryAcquireNamedLockIn(const std::filesystem::path& directory,
                                       std::string_view digest) {
    if (!isDigestText(digest)) {
        return {NamedLockStatus::inaccessible, NamedLock(), {}};
    }
    // Whoever may rename the prefix or any directory above it can put a lock directory of
    // their own in its place, whatever the lock directory's own mode.
    const SecurePathCheck secure = checkSecurePath(directory);
    if (!secure.secure()) {
        return {NamedLockStatus::inaccessible, NamedLock(), secure.directory};
    }
    Descriptor lockDirectory = openLockDirectory(directory);
    if (!lockDirectory.isOpen()) {
        return {NamedLockStatus::inaccessible, NamedLock(), {}};
    }
    Descriptor file = openLockFile(lockDirectory.get(), std::string(digest) + ".lock");
    if (!file.isOpen()) {
        return {NamedLockStatus::inaccessible, NamedLock(), {}};
    }
    struct stat status {};
    if (::fstat(file.get(), &status) != 0 || !S_ISREG(status.st_mode)) {
        return {NamedLockStatus::inaccessible, NamedLock(), {}};
    }
    if (::flock(file.get(), LOCK_EX | LOCK_NB) != 0) {
        // EWOULDBLOCK is the usual case; any other failure to lock is reported the same way.
        return {NamedLockStatus::heldElsewhere, NamedLock(), {}};
    }
    return {NamedLockStatus::acquired, NamedLock(file.take()), {}};
}

std::optional<std::filesystem::path> namedLockDirectory() {
    const std::optional<std::filesystem::path> prefix = linux_host::winePrefixDirectory();
    if (!prefix) {
        return std::nullopt;
    }
    return *prefix / kNamedLockDirectoryName;
}

NamedLockAttempt tryAcquireNamedLock(std::string_view digest) {
    const std::optional<std::filesystem::path> directory = namedLockDirectory();
    if (!directory) {
        return {NamedLockStatus::inaccessible, NamedLock(), {}};
    }
    return tryAcquireNamedLockIn(*directory, digest);
}

}  // namespace installer::platform
