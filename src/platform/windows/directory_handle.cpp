// Below a held directory every open is an NtCreateFile relative to a directory handle
// (OBJECT_ATTRIBUTES.RootDirectory), one component at a time, with FILE_OPEN_REPARSE_POINT: the
// system resolves each name in the directory actually held, and a reparse point (a symbolic link,
// a junction, a mounted volume) is opened as itself and refused instead of followed. This is what
// openat2 with RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS does on Linux. The documented Win32
// alternative, CreateFileW on the joined path followed by GetFinalPathNameByHandleW checks, would
// open through a link first and find out afterwards, and a swapped component between the open
// and the check could still lead outside; the relative open never leaves the held directory.
#define WIN32_NO_STATUS
#include <windows.h>
#undef WIN32_NO_STATUS
#include <ntstatus.h>
#include <winternl.h>
// winternl.h first, then the rest of Win32.
#include <bcrypt.h>
#include <sddl.h>

#include <array>
#include <cstring>
#include <utility>
#include <vector>

#include "platform/directory_handle.h"
#include "platform/directory_handle_host.h"
#include "platform/unicode_text.h"
#include "platform/windows/native_handle.h"
#include "platform/windows/object_security.h"

namespace installer::platform {
namespace {

// Sharing includes delete, so an entry held open here can still be renamed or deleted through
// another handle, including those removeEntry and rename open with DELETE access.
constexpr ULONG kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
// FILE_LIST_DIRECTORY serves entryNames, and FILE_READ_ATTRIBUTES serves the reparse point check
// made after each open. SYNCHRONIZE must accompany the synchronous mode that openRelative asks
// for.
constexpr ACCESS_MASK kDirectoryAccess =
    FILE_LIST_DIRECTORY | FILE_TRAVERSE | FILE_READ_ATTRIBUTES | READ_CONTROL | SYNCHRONIZE;

// Translates the status of the native calls; the Win32 calls go through fileErrorFromWindowsError
// instead. An entry whose deletion is pending counts as notFound, so removeEntry reports success
// for a name that is already on its way out.
FileError fileErrorFromStatus(NTSTATUS status) {
    switch (status) {
        case STATUS_SUCCESS:
            return FileError::none;
        case STATUS_OBJECT_NAME_NOT_FOUND:
        case STATUS_OBJECT_PATH_NOT_FOUND:
        case STATUS_NO_SUCH_FILE:
        case STATUS_DELETE_PENDING:
            return FileError::notFound;
        case STATUS_OBJECT_NAME_COLLISION:
            return FileError::alreadyExists;
        case STATUS_STOPPED_ON_SYMLINK:
        case STATUS_REPARSE_POINT_NOT_RESOLVED:
            return FileError::linkRefused;
        case STATUS_NOT_A_DIRECTORY:
            return FileError::notDirectory;
        case STATUS_FILE_IS_A_DIRECTORY:
            return FileError::isDirectory;
        case STATUS_NOT_SAME_DEVICE:
            return FileError::crossesDevice;
        case STATUS_ACCESS_DENIED:
        case STATUS_SHARING_VIOLATION:
        case STATUS_CANNOT_DELETE:
            return FileError::accessDenied;
        case STATUS_OBJECT_NAME_INVALID:
        case STATUS_OBJECT_PATH_SYNTAX_BAD:
        case STATUS_INVALID_PARAMETER:
            return FileError::invalidName;
        case STATUS_NAME_TOO_LONG:
            return FileError::nameTooLong;
        default:
            return FileError::other;
    }
}

// The error pointer is optional throughout: a caller that passes null learns of a failure from the
// return value alone.
void setError(FileError* error, FileError value) {
    if (error != nullptr) {
        *error = value;
    }
}

// Has to run directly after the failed Win32 call, since a later call, CloseHandle included, may
// overwrite the thread's last error.
void setLastError(FileError* error) {
    setError(error, windows_host::fileErrorFromWindowsError(GetLastError()));
}

// One plain name: not empty, ".", "..", and no character Windows gives a meaning in a name
// (a stream separator, a wildcard, a separator).
bool isPlainName(const std::wstring& name) {
    if (name.empty() || name == L"." || name == L"..") {
        return false;
    }
    for (const wchar_t c : name) {
        // The first test drops control characters. The colon matters most: "a:b" would name the
        // stream b of the file a rather than an entry of the directory.
        if (c < 0x20 || c == L':' || c == L'\\' || c == L'/' || c == L'*' || c == L'?' ||
            c == L'"' || c == L'<' || c == L'>' || c == L'|') {
            return false;
        }
    }
    return true;
}

// The plain names of `relative`; none when it has a root, "..", "." or an empty component.
std::optional<std::vector<std::wstring>> plainComponents(const std::filesystem::path& relative) {
    // A root path also covers "C:x" and "\x", which are not absolute but would still leave the
    // held directory. Because an empty path is refused too, a returned list has at least one name,
    // and openParent relies on that when it calls back().
    if (relative.empty() || relative.has_root_path()) {
        return std::nullopt;
    }
    std::vector<std::wstring> names;
    for (const auto& component : relative) {
        // Iterating "a/b" yields a and b. "a/" yields a and an empty last component, so a trailing
        // separator is refused, as is "a/../b"; nothing is normalised here.
        if (!isPlainName(component.native())) {
            return std::nullopt;
        }
        names.push_back(component.native());
    }
    return names;
}

// What is created below a held directory: owned by the current user, one entry granting the user
// full control, inherited by what is created inside, nothing inherited from above.
class PrivateSecurity {
  public:
    // Builds the descriptor by way of text: the user's SID becomes a string, which is set into an
    // SDDL string that the system converts. When the SID is not to be had, descriptor_ stays null,
    // and callers must test for that before they create anything.
    PrivateSecurity() {
        std::vector<unsigned char> user = windows_host::currentUserSid();
        wchar_t* sidText = nullptr;
        if (user.empty() || !ConvertSidToStringSidW(user.data(), &sidText)) {
            return;
        }
        // D:P is an access list protected against inheritance from above, A an allow entry, OICI
        // its inheritance by files and directories inside, and FA full file access. The SID at the
        // end names who gets it.
        const std::wstring text = L"D:P(A;OICI;FA;;;" + std::wstring(sidText) + L")";
        // ConvertSidToStringSidW allocates the text with LocalAlloc; the copy above makes it
        // possible to release it here.
        LocalFree(sidText);
        ConvertStringSecurityDescriptorToSecurityDescriptorW(text.c_str(), SDDL_REVISION_1,
                                                             &descriptor_, nullptr);
    }
    ~PrivateSecurity() {
        if (descriptor_ != nullptr) {
            LocalFree(descriptor_);
        }
    }
    // The destructor frees the descriptor, so a copy would free it a second time.
    PrivateSecurity(const PrivateSecurity&) = delete;
    PrivateSecurity& operator=(const PrivateSecurity&) = delete;

    PSECURITY_DESCRIPTOR descriptor() const { return descriptor_; }

  private:
    PSECURITY_DESCRIPTOR descriptor_ = nullptr;
};

// The descriptor is built on the first call, which the language makes thread-safe for a local
// static, and shared afterwards. A failure is kept as well: null stays null for the rest of the
// process.
PSECURITY_DESCRIPTOR privateSecurity() {
    static const PrivateSecurity security;
    return security.descriptor();
}

// A plain result without a destructor: whoever receives a valid handle must close it or pass it to
// adoptHandle. After a failed open the handle stays INVALID_HANDLE_VALUE and created stays false.
struct Opened {
    HANDLE handle = INVALID_HANDLE_VALUE;
    NTSTATUS status = STATUS_SUCCESS;
    bool created = false;
};

// NtCreateFile of the single name `name` in `directory`, the name itself when it is a reparse
// point. An empty name reopens `directory` itself.
Opened openRelative(HANDLE directory, const std::wstring& name, ACCESS_MASK access,
                    ULONG disposition, ULONG options, PSECURITY_DESCRIPTOR security = nullptr) {
    UNICODE_STRING text{};
    text.Buffer = const_cast<wchar_t*>(name.c_str());
    // The length counts bytes without the terminator: "data" gives 8. The name is therefore
    // bounded by this field and not by its final null.
    text.Length = static_cast<USHORT>(name.size() * sizeof(wchar_t));
    text.MaximumLength = text.Length;
    OBJECT_ATTRIBUTES attributes{};
    attributes.Length = sizeof attributes;
    attributes.RootDirectory = directory;
    attributes.ObjectName = &text;
    // Names match without regard to case, as they do for ordinary Win32 opens.
    attributes.Attributes = OBJ_CASE_INSENSITIVE;
    attributes.SecurityDescriptor = security;
    IO_STATUS_BLOCK io{};
    Opened opened;
    HANDLE handle = nullptr;
    // The limit is 16383 characters, and it is tested before the length set above is used. Without
    // it, 32768 characters would be 65536 bytes, which wraps to 0 in a USHORT, and the call would
    // reopen the directory itself.
    if (name.size() > 0x7FFF / sizeof(wchar_t)) {
        opened.status = STATUS_NAME_TOO_LONG;
        return opened;
    }
    // Synchronous mode makes each call finish before it returns and has the system keep a file
    // position, on which OpenFile's read and writeAll depend. It requires SYNCHRONIZE, which is
    // therefore added to whatever access the caller asked for. The security descriptor takes
    // effect on creation and leaves an existing entry's permissions as they are.
    opened.status = NtCreateFile(
        &handle, access | SYNCHRONIZE, &attributes, &io, nullptr, FILE_ATTRIBUTE_NORMAL, kShareAll,
        disposition, options | FILE_OPEN_REPARSE_POINT | FILE_SYNCHRONOUS_IO_NONALERT, nullptr, 0);
    if (NT_SUCCESS(opened.status)) {
        opened.handle = handle;
        // With FILE_OPEN_IF a success alone does not tell a new entry from one that was there; the
        // information field does.
        opened.created = io.Information == FILE_CREATED;
    }
    return opened;
}

struct Attributes {
    DWORD attributes = 0;
    DWORD reparseTag = 0;
};

// Asks about the open object rather than a name, so the answer cannot refer to something put under
// that name later. On failure the last error is left for the caller, and removeEntry reads it.
std::optional<Attributes> attributesOf(HANDLE handle) {
    FILE_ATTRIBUTE_TAG_INFO info{};
    if (!GetFileInformationByHandleEx(handle, FileAttributeTagInfo, &info, sizeof info)) {
        return std::nullopt;
    }
    return Attributes{info.FileAttributes, info.ReparseTag};
}

bool isReparsePoint(HANDLE handle) {
    const std::optional<Attributes> attributes = attributesOf(handle);
    return attributes && (attributes->attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
}

// When either query fails the result is a default EntryStatus, without a separate error. Callers
// that need a regular file therefore compare kind with regular rather than testing for the
// unwanted kinds.
EntryStatus statusOfHandle(HANDLE handle) {
    EntryStatus status;
    const std::optional<Attributes> attributes = attributesOf(handle);
    FILE_STANDARD_INFO standard{};
    if (!attributes ||
        !GetFileInformationByHandleEx(handle, FileStandardInfo, &standard, sizeof standard)) {
        return status;
    }
    // The link test comes first because a junction carries the directory attribute as well; in the
    // other order it would pass for an ordinary directory.
    if ((attributes->attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
        status.kind = EntryStatus::Kind::link;
    } else if ((attributes->attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        status.kind = EntryStatus::Kind::directory;
    } else if (GetFileType(handle) == FILE_TYPE_DISK) {
        // A handle that is neither a link, nor a directory, nor on a disk keeps the default kind,
        // which openFileIn turns into notRegularFile.
        status.kind = EntryStatus::Kind::regular;
    }
    status.size = static_cast<std::uint64_t>(standard.EndOfFile.QuadPart);
    status.links = standard.NumberOfLinks;
    return status;
}

// Opens the directory `name` in `directory` and refuses it when it is a reparse point.
Opened openDirectoryComponent(HANDLE directory, const std::wstring& name, ULONG disposition,
                              PSECURITY_DESCRIPTOR security, FileError* error) {
    // FILE_DIRECTORY_FILE makes the open fail with STATUS_NOT_A_DIRECTORY when the name is a file,
    // which the caller sees as notDirectory.
    Opened opened =
        openRelative(directory, name, kDirectoryAccess, disposition, FILE_DIRECTORY_FILE, security);
    if (!NT_SUCCESS(opened.status)) {
        setError(error, fileErrorFromStatus(opened.status));
        return opened;
    }
    // The check follows the open and looks at the handle just obtained, so exchanging the name in
    // between changes nothing about what is held.
    if (isReparsePoint(opened.handle)) {
        CloseHandle(opened.handle);
        // The status still says success at this point, so walkDirectories must judge by the handle
        // and not by the status.
        opened.handle = INVALID_HANDLE_VALUE;
        setError(error, FileError::linkRefused);
    }
    return opened;
}

// Walks `names` below `directory`, each component a directory that is not a reparse point
// (created first, private to the user, with `create`).
HANDLE walkDirectories(HANDLE directory, const std::vector<std::wstring>& names, bool create,
                       FileError* error) {
    // For the names a and b it opens a in the given directory, opens b in a, closes a and returns
    // b. The caller owns the returned handle. If a later name fails while creating, the
    // directories already made stay in place.
    HANDLE current = directory;
    for (const std::wstring& name : names) {
        const Opened next = openDirectoryComponent(current, name, create ? FILE_OPEN_IF : FILE_OPEN,
                                                   create ? privateSecurity() : nullptr, error);
        // Each intermediate handle is closed once the next open was tried, whether it worked or
        // not. The starting directory belongs to the caller and stays open.
        if (current != directory) {
            CloseHandle(current);
        }
        if (next.handle == INVALID_HANDLE_VALUE) {
            return INVALID_HANDLE_VALUE;
        }
        current = next.handle;
    }
    // An empty list ends up here, as when openParent gets a single name or DirectoryHandle::open
    // gets a volume root. A second handle is opened so that the caller can close the result
    // without closing the directory it passed in.
    if (current == directory) {
        const Opened again = openRelative(directory, L"", kDirectoryAccess, FILE_OPEN, 0);
        if (!NT_SUCCESS(again.status)) {
            setError(error, fileErrorFromStatus(again.status));
            return INVALID_HANDLE_VALUE;
        }
        return again.handle;
    }
    return current;
}

// The directory holding the last component of `relative` (opened beneath `directory`) and that
// component's name.
struct Parent {
    // Closed by the destructor, so every return after openParent releases it; copying is disabled
    // because two owners would close it twice.
    HANDLE handle = INVALID_HANDLE_VALUE;
    std::wstring leaf;
    Parent() = default;
    Parent(const Parent&) = delete;
    Parent& operator=(const Parent&) = delete;
    ~Parent() {
        if (handle != INVALID_HANDLE_VALUE) {
            CloseHandle(handle);
        }
    }
};

// For "a/b/c.txt" the leaf becomes c.txt and the handle refers to a/b. The leaf itself is not
// opened or checked for existence. Missing directories on the way are reported as notFound and not
// created, so callers create them first with createDirectories.
bool openParent(HANDLE directory, const std::filesystem::path& relative, Parent& parent,
                FileError* error) {
    std::optional<std::vector<std::wstring>> names = plainComponents(relative);
    if (!names) {
        setError(error, FileError::invalidName);
        return false;
    }
    parent.leaf = names->back();
    names->pop_back();
    parent.handle = walkDirectories(directory, *names, false, error);
    return parent.handle != INVALID_HANDLE_VALUE;
}

// Opens the regular file `leaf` in `directory`; `created` says whether this call made it.
OpenFile openFileIn(HANDLE directory, const std::wstring& leaf, FileOpenMode mode,
                    FileError* error) {
    ACCESS_MASK access = FILE_READ_ATTRIBUTES | READ_CONTROL;
    ULONG disposition = FILE_OPEN;
    switch (mode) {
        case FileOpenMode::read:
            access |= FILE_READ_DATA;
            break;
        case FileOpenMode::append:
            access |= FILE_WRITE_DATA | FILE_APPEND_DATA;
            disposition = FILE_OPEN_IF;
            break;
        case FileOpenMode::truncate:
            access |= FILE_WRITE_DATA | FILE_APPEND_DATA;
            // Opens without emptying, exactly as for append; the emptying follows further down,
            // after the kind is checked.
            disposition = FILE_OPEN_IF;
            break;
        case FileOpenMode::createNew:
            access |= FILE_WRITE_DATA | FILE_APPEND_DATA;
            // FILE_CREATE fails when the name is taken, so testing and creating are one step and
            // the caller gets alreadyExists.
            disposition = FILE_CREATE;
            break;
    }
    // FILE_NON_DIRECTORY_FILE makes a directory fail with STATUS_FILE_IS_A_DIRECTORY. The
    // descriptor is passed in read mode too, where it may be null: FILE_OPEN creates nothing that
    // would need it.
    const Opened opened = openRelative(directory, leaf, access, disposition,
                                       FILE_NON_DIRECTORY_FILE, privateSecurity());
    if (!NT_SUCCESS(opened.status)) {
        setError(error, fileErrorFromStatus(opened.status));
        return OpenFile();
    }
    // From here on the OpenFile owns the handle, so the early returns below close it. The append
    // flag travels with the handle and makes writeAll seek to the end first.
    OpenFile file(adoptHandle(opened.handle, mode == FileOpenMode::append));
    const EntryStatus status = file.status();
    if (status.kind != EntryStatus::Kind::regular) {
        setError(error, status.kind == EntryStatus::Kind::link        ? FileError::linkRefused
                        : status.kind == EntryStatus::Kind::directory ? FileError::isDirectory
                                                                      : FileError::notRegularFile);
        return OpenFile();
    }
    // Emptied only once it is known to be a regular file: FILE_OVERWRITE_IF would have emptied
    // whatever the name held before it was checked.
    if (mode == FileOpenMode::truncate && !opened.created && !file.truncate()) {
        setLastError(error);
        return OpenFile();
    }
    return file;
}

}  // namespace

namespace windows_host {

// The counterpart of fileErrorFromStatus for calls that report through GetLastError. Both should
// give the same answer for the same condition, since callers cannot tell which kind of call
// failed.
FileError fileErrorFromWindowsError(DWORD error) {
    switch (error) {
        case ERROR_SUCCESS:
            return FileError::none;
        case ERROR_FILE_NOT_FOUND:
        case ERROR_PATH_NOT_FOUND:
        case ERROR_INVALID_DRIVE:
            return FileError::notFound;
        case ERROR_FILE_EXISTS:
        case ERROR_ALREADY_EXISTS:
            return FileError::alreadyExists;
        case 681:  // ERROR_STOPPED_ON_SYMLINK
        case ERROR_CANT_RESOLVE_FILENAME:
            return FileError::linkRefused;
        case ERROR_DIRECTORY:
            return FileError::notDirectory;
        case ERROR_NOT_SAME_DEVICE:
            return FileError::crossesDevice;
        case ERROR_ACCESS_DENIED:
        case ERROR_SHARING_VIOLATION:
            return FileError::accessDenied;
        case ERROR_INVALID_NAME:
        case ERROR_BAD_PATHNAME:
            return FileError::invalidName;
        case ERROR_FILENAME_EXCED_RANGE:
            return FileError::nameTooLong;
        default:
            return FileError::other;
    }
}

}  // namespace windows_host

// Releases the wrapper even when its handle is already gone: syncAndClose takes the handle out and
// leaves INVALID_HANDLE_VALUE behind, which must not be closed again.
void NativeHandleCloser::operator()(NativeHandle* handle) const noexcept {
    if (handle->handle != INVALID_HANDLE_VALUE && handle->handle != nullptr) {
        CloseHandle(handle->handle);
    }
    delete handle;
}

// Takes ownership from the moment of the call. If allocating the wrapper throws, the handle is
// closed before the exception passes on, so the caller must not close it in either case. An
// invalid or null handle gives an empty owner.
NativeHandleOwner adoptHandle(HANDLE handle, bool append) {
    if (handle == INVALID_HANDLE_VALUE || handle == nullptr) {
        return nullptr;
    }
    try {
        return NativeHandleOwner(new NativeHandle{handle, append});
    } catch (...) {
        CloseHandle(handle);
        throw;
    }
}

EntryStatus OpenFile::status() const {
    return isOpen() ? statusOfHandle(handleOf(native())) : EntryStatus{};
}

// True means all bytes were accepted; after false, some of them may already be in the file. A
// length of zero succeeds without a write.
bool OpenFile::writeAll(const void* data, std::size_t length) {
    if (!isOpen()) {
        return false;
    }
    const HANDLE handle = handleOf(native());
    if (native()->append) {
        // A zero offset from FILE_END. The seek happens once per call, before the loop, and the
        // chunks then follow one another from that position.
        LARGE_INTEGER end{};
        if (!SetFilePointerEx(handle, end, nullptr, FILE_END)) {
            return false;
        }
    }
    const auto* bytes = static_cast<const char*>(data);
    std::size_t written = 0;
    while (written < length) {
        // WriteFile counts in a DWORD, so larger lengths are split at 1 GiB: 2.5 GiB becomes
        // writes of 1, 1 and 0.5 GiB.
        const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(length - written, 1u << 30));
        DWORD count = 0;
        // A write that succeeds with zero bytes counts as failure, because the loop would
        // otherwise make no progress and never end.
        if (!WriteFile(handle, bytes + written, chunk, &count, nullptr) || count == 0) {
            return false;
        }
        written += count;
    }
    return true;
}

// Returns the bytes read, 0 at the end of the file and -1 on failure. One call may deliver less
// than was asked for, so a caller that wants everything repeats it until 0.
long OpenFile::read(void* data, std::size_t length) {
    if (!isOpen()) {
        return -1;
    }
    // The cap of 1 GiB also keeps the count within long, which has 32 bits on Windows and ends at
    // 2147483647.
    const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(length, 1u << 30));
    DWORD count = 0;
    if (!ReadFile(handleOf(native()), data, chunk, &count, nullptr)) {
        return GetLastError() == ERROR_HANDLE_EOF ? 0 : -1;
    }
    return static_cast<long>(count);
}

bool OpenFile::truncate() {
    if (!isOpen()) {
        return false;
    }
    // The zeroed structure is the new length, 0. The position is moved back to the start as well,
    // since a write at the old position would leave a gap of zeros in front of it.
    FILE_END_OF_FILE_INFO end{};
    const HANDLE handle = handleOf(native());
    LARGE_INTEGER start{};
    return SetFileInformationByHandle(handle, FileEndOfFileInfo, &end, sizeof end) &&
           SetFilePointerEx(handle, start, nullptr, FILE_BEGIN);
}

bool OpenFile::syncAndClose() {
    if (!isOpen()) {
        return false;
    }
    // The handle is taken out of its owner before the owner is released, so the closer does not
    // close it and the result of CloseHandle can be reported. The OpenFile is empty afterwards,
    // whatever the outcome.
    const HANDLE handle = std::exchange(handle_->handle, INVALID_HANDLE_VALUE);
    handle_.reset();
    // Flushing and closing are separate statements so that a failed flush does not skip the close,
    // as a single && expression would.
    const bool flushed = FlushFileBuffers(handle) != 0;
    const bool closed = CloseHandle(handle) != 0;
    return flushed && closed;
}

std::optional<DirectoryHandle> DirectoryHandle::open(const std::filesystem::path& absolute,
                                                     FileError* error) {
    // On Windows an absolute path needs both a drive or share and a root directory: "C:x" and "\x"
    // are refused.
    if (!absolute.is_absolute()) {
        setError(error, FileError::invalidName);
        return std::nullopt;
    }
    // The volume root is never a reparse point; everything below it is walked one name at a time.
    const std::wstring root = absolute.root_path().native();
    // CreateFileW opens a directory only with FILE_FLAG_BACKUP_SEMANTICS. This is the one step
    // here that goes by a path; the names below it are opened relative to a handle.
    const HANDLE top =
        CreateFileW(root.c_str(), FILE_LIST_DIRECTORY | FILE_TRAVERSE | SYNCHRONIZE, kShareAll,
                    nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (top == INVALID_HANDLE_VALUE) {
        setLastError(error);
        return std::nullopt;
    }
    std::vector<std::wstring> names;
    // Normalising resolves ".." in the text before anything is opened: "C:\a\..\b" walks b alone
    // and never touches a. A ".." left at the front, as in "C:\..\x", is refused below.
    for (const auto& component : absolute.relative_path().lexically_normal()) {
        const std::wstring& name = component.native();
        // A trailing separator leaves an empty component, and "C:\a\.." normalises to "."; both
        // are skipped, the latter giving the volume root itself.
        if (name.empty() || name == L".") {
            continue;
        }
        if (!isPlainName(name)) {
            CloseHandle(top);
            setError(error, FileError::invalidName);
            return std::nullopt;
        }
        names.push_back(name);
    }
    // The result is a handle of its own even when there are no names, so the root handle can be
    // closed in every case.
    const HANDLE held = walkDirectories(top, names, false, error);
    CloseHandle(top);
    if (held == INVALID_HANDLE_VALUE) {
        return std::nullopt;
    }
    return DirectoryHandle(adoptHandle(held));
}

EntryStatus DirectoryHandle::status() const {
    return isOpen() ? statusOfHandle(handleOf(native())) : EntryStatus{};
}

std::optional<DirectoryHandle> DirectoryHandle::openDirectory(const std::filesystem::path& relative,
                                                              FileError* error) const {
    // Unlike open, this does not normalise: a ".." anywhere in the path is refused with
    // invalidName.
    const std::optional<std::vector<std::wstring>> names = plainComponents(relative);
    if (!names) {
        setError(error, FileError::invalidName);
        return std::nullopt;
    }
    const HANDLE held = walkDirectories(handleOf(native()), *names, false, error);
    if (held == INVALID_HANDLE_VALUE) {
        return std::nullopt;
    }
    return DirectoryHandle(adoptHandle(held));
}

std::optional<DirectoryHandle> DirectoryHandle::createDirectories(
    const std::filesystem::path& relative, FileError* error) const {
    const std::optional<std::vector<std::wstring>> names = plainComponents(relative);
    if (!names) {
        setError(error, FileError::invalidName);
        return std::nullopt;
    }
    // Checked before the walk, because with a null descriptor the system would create the
    // directories with default permissions and report success.
    if (privateSecurity() == nullptr) {
        setError(error, FileError::other);
        return std::nullopt;
    }
    // Directories that already exist are opened and keep their permissions, so repeating the call
    // succeeds and yields the same directory.
    const HANDLE held = walkDirectories(handleOf(native()), *names, true, error);
    if (held == INVALID_HANDLE_VALUE) {
        return std::nullopt;
    }
    return DirectoryHandle(adoptHandle(held));
}

OpenFile DirectoryHandle::openFile(const std::filesystem::path& relative, FileOpenMode mode,
                                   FileError* error) const {
    // Every mode but read may create the file, and so needs the private descriptor for the same
    // reason as createDirectories.
    if (mode != FileOpenMode::read && privateSecurity() == nullptr) {
        setError(error, FileError::other);
        return OpenFile();
    }
    Parent parent;
    if (!openParent(handleOf(native()), relative, parent, error)) {
        return OpenFile();
    }
    return openFileIn(parent.handle, parent.leaf, mode, error);
}

// On false the contents of the buffer must not be used as random. The null algorithm handle
// belongs with the flag that selects the system's preferred generator.
bool fillRandomBytes(std::span<unsigned char> bytes) {
    return BCRYPT_SUCCESS(BCryptGenRandom(nullptr, bytes.data(), static_cast<ULONG>(bytes.size()),
                                          BCRYPT_USE_SYSTEM_PREFERRED_RNG));
}

// The result is a single component: "a/b" gives nullopt, as do ".." and text that wideFromUtf8
// cannot convert.
std::optional<std::filesystem::path> entryNameFromUtf8(std::string_view utf8) {
    const std::optional<std::wstring> wide = wideFromUtf8(utf8);
    if (!wide || !isPlainName(*wide)) {
        return std::nullopt;
    }
    return std::filesystem::path(*wide);
}

std::optional<EntryStatus> DirectoryHandle::entryStatus(const std::filesystem::path& relative,
                                                        FileError* error) const {
    Parent parent;
    if (!openParent(handleOf(native()), relative, parent, error)) {
        return std::nullopt;
    }
    // With no options set, files and directories open alike, and a link as the last component is
    // described as a link instead of refused. Links in the components before it are still refused
    // by openParent.
    const Opened opened =
        openRelative(parent.handle, parent.leaf, FILE_READ_ATTRIBUTES, FILE_OPEN, 0);
    if (!NT_SUCCESS(opened.status)) {
        setError(error, fileErrorFromStatus(opened.status));
        return std::nullopt;
    }
    const EntryStatus status = statusOfHandle(opened.handle);
    CloseHandle(opened.handle);
    return status;
}

namespace {

// Marks the entry `leaf` of `directory` for deletion: a non-directory (a reparse point counts as
// one) or an empty directory. Missing is success.
bool removeEntry(HANDLE directory, const std::wstring& leaf, bool wantDirectory, FileError* error) {
    // Opens whatever the name holds, then decides by the handle, so the entry that was checked is
    // the one deleted. FILE_READ_ATTRIBUTES is there for that check.
    const Opened opened =
        openRelative(directory, leaf, DELETE | FILE_READ_ATTRIBUTES, FILE_OPEN, 0);
    if (!NT_SUCCESS(opened.status)) {
        const FileError failure = fileErrorFromStatus(opened.status);
        if (failure == FileError::notFound) {
            return true;
        }
        setError(error, failure);
        return false;
    }
    const std::optional<Attributes> attributes = attributesOf(opened.handle);
    bool allowed = attributes.has_value();
    if (attributes) {
        // A junction has the directory attribute too but is treated as a non-directory: removeFile
        // deletes the junction and leaves its target alone, while removeDirectory refuses it with
        // notDirectory.
        const bool reparse = (attributes->attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
        const bool directoryEntry =
            !reparse && (attributes->attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
        if (wantDirectory != directoryEntry) {
            setError(error, wantDirectory ? FileError::notDirectory : FileError::isDirectory);
            allowed = false;
        }
    } else {
        setLastError(error);
    }
    FILE_DISPOSITION_INFO disposition{};
    // This only marks the entry; it disappears once its handles are closed. A directory that still
    // has entries is refused at this call and reported as other.
    disposition.DeleteFile = TRUE;
    if (allowed && !SetFileInformationByHandle(opened.handle, FileDispositionInfo, &disposition,
                                               sizeof disposition)) {
        setError(error, GetLastError() == ERROR_DIR_NOT_EMPTY
                            ? FileError::other
                            : windows_host::fileErrorFromWindowsError(GetLastError()));
        allowed = false;
    }
    CloseHandle(opened.handle);
    return allowed;
}

}  // namespace

bool DirectoryHandle::removeFile(const std::filesystem::path& relative, FileError* error) const {
    Parent parent;
    FileError failure = FileError::none;
    // A local error is used because the result depends on it and the caller's pointer may be null.
    // A missing parent means the file is missing too, which is success; error then still receives
    // notFound, so the return value decides.
    if (!openParent(handleOf(native()), relative, parent, &failure)) {
        setError(error, failure);
        return failure == FileError::notFound;
    }
    return removeEntry(parent.handle, parent.leaf, false, error);
}

bool DirectoryHandle::removeDirectory(const std::filesystem::path& relative,
                                      FileError* error) const {
    Parent parent;
    FileError failure = FileError::none;
    if (!openParent(handleOf(native()), relative, parent, &failure)) {
        setError(error, failure);
        return failure == FileError::notFound;
    }
    // Not recursive: the directory must have been emptied beforehand.
    return removeEntry(parent.handle, parent.leaf, true, error);
}

bool DirectoryHandle::rename(const std::filesystem::path& from, const DirectoryHandle& target,
                             const std::filesystem::path& to, bool noReplace,
                             FileError* error) const {
    Parent source;
    Parent destination;
    // Each path is resolved below its own held directory. Either Parent closes its handle on
    // return, also when the second one fails.
    if (!openParent(handleOf(native()), from, source, error) ||
        !openParent(handleOf(target.native()), to, destination, error)) {
        return false;
    }
    // Renaming needs DELETE access to the entry. Without options this takes files, directories and
    // links alike, and a link is itself renamed.
    const Opened opened =
        openRelative(source.handle, source.leaf, DELETE | FILE_READ_ATTRIBUTES, FILE_OPEN, 0);
    if (!NT_SUCCESS(opened.status)) {
        setError(error, fileErrorFromStatus(opened.status));
        return false;
    }
    // FILE_RENAME_INFO names the new entry relative to the destination's held directory. It goes
    // to NtSetInformationFile itself: Wine's SetFileInformationByHandle refuses a rename with a
    // root directory (ERROR_INVALID_PARAMETER), and the status tells a taken name apart.
    const std::size_t nameBytes = destination.leaf.size() * sizeof(wchar_t);
    // The structure already has room for one character, so adding all the name's bytes leaves a
    // little to spare. The name needs no terminator because FileNameLength, in bytes, bounds it:
    // "log.txt" gives 14.
    std::vector<unsigned char> buffer(sizeof(FILE_RENAME_INFO) + nameBytes);
    auto* info = reinterpret_cast<FILE_RENAME_INFO*>(buffer.data());
    // With noReplace a taken name fails in the rename itself, without a separate look beforehand,
    // and comes back as alreadyExists.
    info->ReplaceIfExists = noReplace ? FALSE : TRUE;
    info->RootDirectory = destination.handle;
    info->FileNameLength = static_cast<DWORD>(nameBytes);
    std::memcpy(info->FileName, destination.leaf.c_str(), nameBytes);
    constexpr auto kFileRenameInformation = static_cast<FILE_INFORMATION_CLASS>(10);
    IO_STATUS_BLOCK io{};
    const NTSTATUS status = NtSetInformationFile(
        opened.handle, &io, info, static_cast<ULONG>(buffer.size()), kFileRenameInformation);
    const bool renamed = NT_SUCCESS(status);
    if (!renamed) {
        setError(error, fileErrorFromStatus(status));
    }
    CloseHandle(opened.handle);
    return renamed;
}

std::optional<std::vector<std::string>> DirectoryHandle::entryNames() const {
    // Enumeration keeps its position in the open handle. A fresh one leaves the held handle
    // untouched and lets this const method be repeated from the start.
    const Opened opened =
        openRelative(handleOf(native()), L"", kDirectoryAccess, FILE_OPEN, FILE_DIRECTORY_FILE);
    if (!NT_SUCCESS(opened.status)) {
        return std::nullopt;
    }
    std::vector<std::string> names;
    std::vector<unsigned char> buffer(64 * 1024);
    bool failed = false;
    // The first request restarts the listing and the later ones continue it, each filling the
    // buffer with as many entries as fit.
    for (FILE_INFO_BY_HANDLE_CLASS kind = FileIdBothDirectoryRestartInfo;;
         kind = FileIdBothDirectoryInfo) {
        if (!GetFileInformationByHandleEx(opened.handle, kind, buffer.data(),
                                          static_cast<DWORD>(buffer.size()))) {
            // The end of the listing arrives as a failed call, and ERROR_NO_MORE_FILES tells it
            // from a real error.
            failed = GetLastError() != ERROR_NO_MORE_FILES;
            break;
        }
        for (std::size_t at = 0;;) {
            const auto* entry = reinterpret_cast<const FILE_ID_BOTH_DIR_INFO*>(buffer.data() + at);
            // The name in the record is not terminated, and its length is in bytes, hence the
            // division.
            const std::wstring_view name(entry->FileName, entry->FileNameLength / sizeof(wchar_t));
            if (name != L"." && name != L"..") {
                std::optional<std::string> text = utf8FromWide(name);
                if (!text) {
                    // One name without a UTF-8 form fails the whole listing, so a caller does not
                    // mistake a shortened list for the complete one.
                    failed = true;
                    break;
                }
                names.push_back(std::move(*text));
            }
            if (entry->NextEntryOffset == 0) {
                break;
            }
            // The offset counts from the current entry, not from the start of the buffer, and is 0
            // in the last one.
            at += entry->NextEntryOffset;
        }
        // The break above leaves the inner loop alone; this one ends the enumeration, so that the
        // handle is closed below.
        if (failed) {
            break;
        }
    }
    CloseHandle(opened.handle);
    if (failed) {
        return std::nullopt;
    }
    return names;
}

OpenFile openRegularFileForReading(const std::filesystem::path& path, FileError* error) {
    // Takes a whole path, without a held directory. FILE_FLAG_OPEN_REPARSE_POINT concerns the last
    // component, while those before it are resolved by the system as usual.
    // FILE_FLAG_BACKUP_SEMANTICS lets a directory open too, so that it can be reported as
    // isDirectory.
    const HANDLE handle = CreateFileW(
        path.c_str(), FILE_READ_DATA | FILE_READ_ATTRIBUTES | READ_CONTROL | SYNCHRONIZE, kShareAll,
        nullptr, OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        setLastError(error);
        return OpenFile();
    }
    OpenFile file(adoptHandle(handle));
    const EntryStatus status = file.status();
    if (status.kind != EntryStatus::Kind::regular) {
        setError(error, status.kind == EntryStatus::Kind::link        ? FileError::linkRefused
                        : status.kind == EntryStatus::Kind::directory ? FileError::isDirectory
                                                                      : FileError::notRegularFile);
        return OpenFile();
    }
    return file;
}

}  // namespace installer::platform
