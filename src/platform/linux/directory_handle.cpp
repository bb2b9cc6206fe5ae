/*
 * Reaches files and directories through open descriptors, so that a path is looked up below a
 * directory already held and no symbolic link is followed on the way. Most DirectoryHandle methods
 * go through openBeneath: those that open something call it directly, while those that act on a
 * name use openParent to get the enclosing directory and then pass the last component to one *at
 * call. Descriptors move into a NativeHandle owner as soon as they are opened. Failures travel as
 * errno until setError turns them into a FileError, so cleanup in between must leave errno alone.
 */
#include "platform/directory_handle.h"
#include "platform/directory_handle_host.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <utility>

#include "platform/linux/native_handle.h"

namespace installer::platform {
namespace {

// O_NOFOLLOW guards only the last component of a path; RESOLVE_NO_SYMLINKS extends the refusal to
// the directories before it, and RESOLVE_BENEATH keeps the lookup below the starting descriptor.
constexpr std::uint64_t kResolveFlags =
    RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS;

// ELOOP: openat2 with RESOLVE_NO_SYMLINKS or O_NOFOLLOW met a link. EXDEV: a rename across
// file systems (RESOLVE_BENEATH also gives it for a path leaving the directory, which the plain
// relative names given to it never do).
FileError fileErrorFromErrno(int value) {
    switch (value) {
        case 0:
            return FileError::none;
        case ENOENT:
            return FileError::notFound;
        case EEXIST:
            return FileError::alreadyExists;
        case ELOOP:
            return FileError::linkRefused;
        case ENOTDIR:
            return FileError::notDirectory;
        case EISDIR:
            return FileError::isDirectory;
        case EXDEV:
            return FileError::crossesDevice;
        case EACCES:
        case EPERM:
            return FileError::accessDenied;
        // Besides the kernel's own uses, EINVAL is what openBeneath, openParent and
        // createDirectories report for a path that isPlainRelative turns down, hence invalidName.
        case EINVAL:
            return FileError::invalidName;
        case ENAMETOOLONG:
            return FileError::nameTooLong;
        default:
            return FileError::other;
    }
}

void setError(FileError* error, int value) {
    if (error != nullptr) {
        *error = fileErrorFromErrno(value);
    }
}

void setError(FileError* error, FileError value) {
    if (error != nullptr) {
        *error = value;
    }
}

// For cleanup on a failure path: close may overwrite errno, and the caller still has to report the
// error that came first.
int closeKeepingErrno(int fd) {
    const int saved = errno;
    ::close(fd);
    errno = saved;
    return -1;
}

// A relative path of plain names: no root, no "..", no "." and no empty component.
bool isPlainRelative(const std::filesystem::path& relative) {
    if (relative.empty() || relative.has_root_path()) {
        return false;
    }
    // A trailing slash is refused too: "a/b/" iterates as "a", "b" and an empty component. Callers
    // that accept such paths must trim them first, as DirectoryHandle::open does.
    for (const auto& component : relative) {
        const std::string& text = component.native();
        if (text.empty() || text == "." || text == "..") {
            return false;
        }
    }
    return true;
}

// openat2 below `directory` without links. glibc has no wrapper; kernels before 5.6 lack the
// call, and then each component is opened in turn with O_NOFOLLOW, which refuses the same paths.
int openBeneath(int directory, const std::filesystem::path& relative, int flags,
                unsigned mode = 0) {
    if (!isPlainRelative(relative)) {
        errno = EINVAL;
        return -1;
    }
    open_how how{};
    how.flags = static_cast<std::uint64_t>(flags | O_CLOEXEC | O_NOFOLLOW);
    // openat2 is stricter than openat and fails with EINVAL when a mode is given without a
    // creating flag, so the mode is dropped unless O_CREAT is set.
    how.mode = (flags & O_CREAT) != 0 ? mode : 0;
    how.resolve = kResolveFlags;
    for (;;) {
        const long fd = ::syscall(SYS_openat2, directory, relative.c_str(), &how, sizeof how);
        if (fd >= 0) {
            return static_cast<int>(fd);
        }
        if (errno == EAGAIN || errno == EINTR) {
            continue;  // a rename elsewhere raced the lookup: try again
        }
        // Only a kernel without the call falls through to the walk below; any other errno is the
        // real answer for this path.
        if (errno != ENOSYS) {
            return -1;
        }
        break;
    }
    int current = directory;
    int owned = -1;
    auto component = relative.begin();
    // Opens all components but the last, each relative to the one before. For "a/b/c" it opens
    // "a", then "b" below it, and stops with `component` at "c"; for a single name the body does
    // not run.
    for (auto next = std::next(component); next != relative.end(); component = next++) {
        const int opened =
            ::openat(current, component->c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        // The step before is no longer needed whether or not this open worked. `owned` starts at
        // -1, so the caller's `directory` is never closed here, and errno from a failed openat
        // survives the close.
        if (owned >= 0) {
            closeKeepingErrno(owned);
        }
        if (opened < 0) {
            return -1;
        }
        current = owned = opened;
    }
    const int fd = ::openat(current, component->c_str(), flags | O_CLOEXEC | O_NOFOLLOW,
                            static_cast<mode_t>(mode));
    if (owned >= 0) {
        closeKeepingErrno(owned);
    }
    return fd;
}

EntryStatus statusOf(const struct stat& info) {
    EntryStatus status;
    // S_ISLNK can match only when the name itself was examined without following it, as
    // entryStatus does; the opens here refuse links before there is a descriptor to examine.
    status.kind = S_ISREG(info.st_mode)   ? EntryStatus::Kind::regular
                  : S_ISDIR(info.st_mode) ? EntryStatus::Kind::directory
                  : S_ISLNK(info.st_mode) ? EntryStatus::Kind::link
                                          : EntryStatus::Kind::other;
    status.size = static_cast<std::uint64_t>(info.st_size);
    status.links = static_cast<std::uint64_t>(info.st_nlink);
    return status;
}

EntryStatus statusOfDescriptor(int fd) {
    struct stat info {};
    if (fd < 0 || ::fstat(fd, &info) != 0) {
        return {};
    }
    return statusOf(info);
}

// The parent directory of `relative` (opened, or this very directory for a single name) and its
// last component.
struct Parent {
    int fd = -1;
    // False when `fd` is borrowed from the DirectoryHandle, which must stay open. A Parent is
    // filled in place and not copied, since a copy would close an owned descriptor a second time.
    bool owned = false;
    std::string leaf;
    ~Parent() {
        if (owned && fd >= 0) {
            ::close(fd);
        }
    }
};

bool openParent(int directory, const std::filesystem::path& relative, Parent& parent) {
    if (!isPlainRelative(relative)) {
        errno = EINVAL;
        return false;
    }
    // "a/b/c" gives the leaf "c" and opens "a/b"; "c" alone has an empty parent path and borrows
    // `directory`. The leaf is not looked up, so it may be missing or be a link.
    parent.leaf = relative.filename().native();
    const std::filesystem::path above = relative.parent_path();
    if (above.empty()) {
        parent.fd = directory;
        return true;
    }
    parent.fd = openBeneath(directory, above, O_RDONLY | O_DIRECTORY);
    parent.owned = parent.fd >= 0;
    return parent.owned;
}

}  // namespace

void NativeHandleCloser::operator()(NativeHandle* handle) const noexcept {
    // The descriptor is -1 once syncAndClose has taken it out, and then only the memory is left to
    // free.
    if (handle->descriptor >= 0) {
        ::close(handle->descriptor);
    }
    delete handle;
}

NativeHandleOwner adoptDescriptor(int descriptor) {
    if (descriptor < 0) {
        return nullptr;
    }
    // The allocation can throw, and until it succeeds nothing owns the descriptor, so it is closed
    // here before the exception goes on.
    try {
        return NativeHandleOwner(new NativeHandle{descriptor});
    } catch (...) {
        ::close(descriptor);
        throw;
    }
}

namespace {

// `fd`, opened with O_NONBLOCK so that a FIFO cannot stall the open, as a regular file that
// blocks again; closed, with `error` set, for a directory or any other kind of file.
OpenFile regularBlockingFile(int fd, FileError* error) {
    // From here `file` owns `fd`: each early return below closes it by destroying `file`, and `fd`
    // stays usable only as long as `file` does.
    OpenFile file(adoptDescriptor(fd));
    const EntryStatus status = file.status();
    if (status.kind != EntryStatus::Kind::regular) {
        setError(error, status.kind == EntryStatus::Kind::directory ? FileError::isDirectory
                                                                    : FileError::notRegularFile);
        return OpenFile();
    }
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
        setError(error, errno);
        return OpenFile();
    }
    return file;
}

}  // namespace

EntryStatus OpenFile::status() const {
    return statusOfDescriptor(descriptorOf(native()));
}

bool OpenFile::writeAll(const void* data, std::size_t length) {
    const int fd = descriptorOf(native());
    const auto* bytes = static_cast<const char*>(data);
    std::size_t written = 0;
    // write may accept only part of the data, so the loop carries on from the first unwritten
    // byte. A count of zero is treated as failure rather than retried forever; after a failure,
    // part of the data may already be in the file.
    while (written < length) {
        const ssize_t count = ::write(fd, bytes + written, length - written);
        if (count < 0 && errno == EINTR) {
            continue;
        }
        if (count <= 0) {
            return false;
        }
        written += static_cast<std::size_t>(count);
    }
    return true;
}

long OpenFile::read(void* data, std::size_t length) {
    const int fd = descriptorOf(native());
    for (;;) {
        // One successful read is enough: the result may be shorter than `length`, is 0 at the end
        // of the file and -1 on failure.
        const ssize_t count = ::read(fd, data, length);
        if (count < 0 && errno == EINTR) {
            continue;
        }
        return static_cast<long>(count);
    }
}

bool OpenFile::truncate() {
    const int fd = descriptorOf(native());
    return fd >= 0 && ::ftruncate(fd, 0) == 0;
}

bool OpenFile::syncAndClose() {
    if (!handle_) {
        return false;
    }
    // Taking the descriptor out first keeps the handle's deleter from closing it, so close runs
    // once and its result can be checked. It runs even when fsync failed, and the file counts as
    // closed either way.
    const int fd = std::exchange(handle_->descriptor, -1);
    handle_.reset();
    const bool synced = ::fsync(fd) == 0;
    const bool closed = ::close(fd) == 0;
    return synced && closed;
}

std::optional<DirectoryHandle> DirectoryHandle::open(const std::filesystem::path& absolute,
                                                     FileError* error) {
    if (!absolute.is_absolute()) {
        setError(error, EINVAL);
        return std::nullopt;
    }
    const int root = ::open("/", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (root < 0) {
        setError(error, errno);
        return std::nullopt;
    }
    // Normalizing is purely textual: "/a/x/../b" becomes "a/b" without looking at "x". A leading
    // ".." remains, as in "/../a", and openBeneath refuses it.
    const std::filesystem::path relative = absolute.relative_path().lexically_normal();
    int fd = -1;
    if (relative.empty() || relative == ".") {
        fd = ::dup(root);
    } else {
        // Rebuilt without the empty component that a trailing slash leaves: "/a/b/" becomes "a/b",
        // which isPlainRelative accepts.
        std::filesystem::path trimmed;
        for (const auto& component : relative) {
            if (!component.empty()) {
                trimmed /= component;
            }
        }
        fd = openBeneath(root, trimmed, O_RDONLY | O_DIRECTORY);
    }
    // Saved before closing `root`, which may change errno.
    const int saved = errno;
    ::close(root);
    if (fd < 0) {
        setError(error, saved);
        return std::nullopt;
    }
    return DirectoryHandle(adoptDescriptor(fd));
}

EntryStatus DirectoryHandle::status() const {
    return statusOfDescriptor(descriptorOf(native()));
}

std::optional<DirectoryHandle> DirectoryHandle::openDirectory(const std::filesystem::path& relative,
                                                              FileError* error) const {
    const int fd = openBeneath(descriptorOf(native()), relative, O_RDONLY | O_DIRECTORY);
    if (fd < 0) {
        setError(error, errno);
        return std::nullopt;
    }
    return DirectoryHandle(adoptDescriptor(fd));
}

std::optional<DirectoryHandle> DirectoryHandle::createDirectories(
    const std::filesystem::path& relative, FileError* error) const {
    constexpr mode_t mode = 0700;  // private to the user
    if (!isPlainRelative(relative)) {
        setError(error, EINVAL);
        return std::nullopt;
    }
    int current = ::dup(descriptorOf(native()));
    if (current < 0) {
        setError(error, errno);
        return std::nullopt;
    }
    DirectoryHandle held(adoptDescriptor(current));
    for (const auto& component : relative) {
        // EEXIST is no error here, because the component may already be there or be made by
        // another process meanwhile. What exists under the name is judged by openDirectory next,
        // which refuses a link or a file.
        const bool created = ::mkdirat(descriptorOf(held.native()), component.c_str(), mode) == 0;
        if (!created && errno != EEXIST) {
            setError(error, errno);
            return std::nullopt;
        }
        std::optional<DirectoryHandle> next = held.openDirectory(component, error);
        if (!next) {
            return std::nullopt;
        }
        // The umask may leave more (umask 002 keeps the group's write bit) or less: a directory
        // made here gets exactly `mode`.
        if (created && ::fchmod(descriptorOf(next->native()), mode) != 0) {
            setError(error, errno);
            return std::nullopt;
        }
        // The assignment gives up the previous level, so the next component is made and opened
        // relative to the directory just opened, not by looking up the path again.
        held = std::move(*next);
    }
    return held;
}

OpenFile DirectoryHandle::openFile(const std::filesystem::path& relative, FileOpenMode mode,
                                   FileError* error) const {
    constexpr mode_t createMode = 0600;  // private to the user
    // O_NONBLOCK: a FIFO planted under the name must not hang the open; it is refused below.
    const int access = (mode == FileOpenMode::read ? O_RDONLY : O_WRONLY) | O_NOCTTY | O_NONBLOCK |
                       (mode == FileOpenMode::append ? O_APPEND : 0);
    int fd = -1;
    bool created = false;
    // Truncate and append try an existing file first and create one only on ENOENT. If another
    // process creates the name in between, O_EXCL fails with EEXIST and the next round opens that
    // file; four rounds bound the race. Read and createNew finish in the first round.
    for (int attempt = 0; attempt < 4 && fd < 0; ++attempt) {
        if (mode != FileOpenMode::createNew) {
            fd = openBeneath(descriptorOf(native()), relative, access);
            if (fd >= 0 || errno != ENOENT || mode == FileOpenMode::read) {
                break;
            }
        }
        fd = openBeneath(descriptorOf(native()), relative, access | O_CREAT | O_EXCL, createMode);
        // O_EXCL makes this certain: a successful open here made the file, so later steps may set
        // its permissions without touching those of a file that was there before.
        created = fd >= 0;
        if (fd < 0 && (errno != EEXIST || mode == FileOpenMode::createNew)) {
            break;
        }
    }
    if (fd < 0) {
        setError(error, errno);
        return OpenFile();
    }
    OpenFile file = regularBlockingFile(fd, error);
    if (!file.isOpen()) {
        return file;
    }
    // Emptying waits until the file is known to be regular, which is why O_TRUNC is not among the
    // open flags. A file created here is already empty and needs only its exact mode, whatever the
    // umask removed.
    if ((created && ::fchmod(fd, createMode) != 0) ||
        (mode == FileOpenMode::truncate && !created && ::ftruncate(fd, 0) != 0)) {
        setError(error, errno);
        return OpenFile();
    }
    return file;
}

bool fillRandomBytes(std::span<unsigned char> bytes) {
    std::size_t filled = 0;
    while (filled < bytes.size()) {
        // With flags 0 the call waits until the kernel's random pool is ready. Large requests can
        // return fewer bytes when a signal arrives, so the loop asks for the rest; on false the
        // buffer may be partly filled.
        const ssize_t count = ::getrandom(bytes.data() + filled, bytes.size() - filled, 0);
        if (count < 0 && errno == EINTR) {
            continue;
        }
        if (count <= 0) {
            return false;
        }
        filled += static_cast<std::size_t>(count);
    }
    return true;
}

std::optional<std::filesystem::path> entryNameFromUtf8(std::string_view utf8) {
    // Linux file names are plain bytes, so the text is taken over unchanged and unvalidated, and
    // this version always returns a value.
    return std::filesystem::path(std::string(utf8));
}

std::optional<EntryStatus> DirectoryHandle::entryStatus(const std::filesystem::path& relative,
                                                        FileError* error) const {
    Parent parent;
    if (!openParent(descriptorOf(native()), relative, parent)) {
        setError(error, errno);
        return std::nullopt;
    }
    struct stat info {};
    // AT_SYMLINK_NOFOLLOW describes a link itself instead of its target, so a caller can see that
    // the entry is a link.
    if (::fstatat(parent.fd, parent.leaf.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
        setError(error, errno);
        return std::nullopt;
    }
    return statusOf(info);
}

bool DirectoryHandle::removeFile(const std::filesystem::path& relative, FileError* error) const {
    Parent parent;
    if (!openParent(descriptorOf(native()), relative, parent)) {
        setError(error, errno);
        // With the parent missing the file cannot exist either, so the removal counts as done,
        // although `error` has been set to notFound.
        return errno == ENOENT;
    }
    // unlinkat removes a link itself, not its target. An entry that is already gone is a success,
    // so repeating a removal does no harm.
    if (::unlinkat(parent.fd, parent.leaf.c_str(), 0) != 0 && errno != ENOENT) {
        setError(error, errno);
        return false;
    }
    return true;
}

bool DirectoryHandle::removeDirectory(const std::filesystem::path& relative,
                                      FileError* error) const {
    Parent parent;
    if (!openParent(descriptorOf(native()), relative, parent)) {
        setError(error, errno);
        return errno == ENOENT;
    }
    // AT_REMOVEDIR takes only an empty directory; one that still has entries stays in place, and
    // its ENOTEMPTY is reported as FileError::other.
    if (::unlinkat(parent.fd, parent.leaf.c_str(), AT_REMOVEDIR) != 0 && errno != ENOENT) {
        setError(error, errno);
        return false;
    }
    return true;
}

bool DirectoryHandle::rename(const std::filesystem::path& from, const DirectoryHandle& target,
                             const std::filesystem::path& to, bool noReplace,
                             FileError* error) const {
    Parent source;
    Parent destination;
    if (!openParent(descriptorOf(native()), from, source) ||
        !openParent(descriptorOf(target.native()), to, destination)) {
        setError(error, errno);
        return false;
    }
    // With RENAME_NOREPLACE the kernel checks for an existing target and renames in one step,
    // giving EEXIST if the name is taken; a separate check beforehand would leave a gap. Without
    // it an existing target file is replaced atomically.
    if (::renameat2(source.fd, source.leaf.c_str(), destination.fd, destination.leaf.c_str(),
                    noReplace ? RENAME_NOREPLACE : 0) != 0) {
        setError(error, errno);
        return false;
    }
    return true;
}

std::optional<std::vector<std::string>> DirectoryHandle::entryNames() const {
    // Opening "." anew gives the listing its own read position, so each call starts at the first
    // entry; a dup would share the position with the handle. After fdopendir succeeds, closedir
    // closes this descriptor.
    const int fd = ::openat(descriptorOf(native()), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        return std::nullopt;
    }
    DIR* stream = ::fdopendir(fd);
    if (stream == nullptr) {
        ::close(fd);
        return std::nullopt;
    }
    std::vector<std::string> names;
    // readdir returns null both at the end and on an error, and only errno tells them apart, so it
    // has to be zero beforehand.
    errno = 0;
    while (const dirent* entry = ::readdir(stream)) {
        const std::string_view name = entry->d_name;
        if (name != "." && name != "..") {
            names.emplace_back(name);
        }
    }
    const bool failed = errno != 0;
    ::closedir(stream);
    // A listing cut short by an error is dropped, so a caller never takes a partial list for the
    // whole directory.
    if (failed) {
        return std::nullopt;
    }
    return names;
}

OpenFile openRegularFileForReading(const std::filesystem::path& path, FileError* error) {
    // O_NOFOLLOW covers only the last component here: links among the directories leading to the
    // file are followed, unlike in DirectoryHandle::openFile. O_NONBLOCK lets the open of a FIFO
    // return at once, and regularBlockingFile then refuses it.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        setError(error, errno);
        return OpenFile();
    }
    return regularBlockingFile(fd, error);
}

}  // namespace installer::platform
