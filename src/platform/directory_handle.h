#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

// A directory held open, and the files below it reached only through it. Where another process
// could swap a checked path for a link between the check and the use (a download cache or data
// directory another user can reach), the checked root is opened once and every later open,
// rename and removal names a path relative to a held handle and never follows a link:
// whatever is swapped in, the operation stays below the root or fails. Relative paths may have
// several components but never "..", a root, or a link anywhere on the way (the last component
// included). What is created here (directories and files) is private to the current user.
// Failures are results (false, none, a FileError), never exceptions except std::bad_alloc. Any
// thread; each call blocks on a few file-system calls.
namespace installer::platform {

// Why an operation below a directory failed.
enum class FileError {
    none,
    notFound,        // the name, or a directory on the way to it, does not exist
    alreadyExists,   // an exclusive creation (or a rename that keeps the target) met a taken name
    linkRefused,     // a link or reparse point is on the way or at the name itself
    notDirectory,    // a name on the way is not a directory
    isDirectory,     // a file was asked for and a directory is there
    notRegularFile,  // a file was asked for and something else (a device, a pipe) is there
    crossesDevice,   // the operation would leave the volume (a rename across volumes)
    accessDenied,    // the user may not do this
    invalidName,     // not a plain relative name ("..", a root, an empty component)
    nameTooLong,     // a name longer than the file system allows
    other,           // anything else (no space, an input/output error, ...)
};

// The portable error code of a failure, for the file-system library's exceptions: notFound is
// std::errc::no_such_file_or_directory, accessDenied std::errc::permission_denied, and so on;
// other is std::errc::io_error, none is no error.
std::error_code fileErrorCode(FileError error);

// What a name below a directory is (links are never followed).
struct EntryStatus {
    enum class Kind { regular, directory, link, other };
    Kind kind = Kind::other;
    std::uint64_t size = 0;
    std::uint64_t links = 0;  // names the file has (hard links); 1 for a file nothing else names

    // A regular file reached by this one name only: no other name could change it.
    bool isSoleRegularFile() const { return kind == Kind::regular && links == 1; }
};

// The system's handle of an open file or directory. What it is belongs to each system's
// implementation (platform/<system>/native_handle.h), and only the platform layer looks inside;
// destroying the owner closes the handle.
struct NativeHandle;
struct NativeHandleCloser {
    void operator()(NativeHandle* handle) const noexcept;
};
using NativeHandleOwner = std::unique_ptr<NativeHandle, NativeHandleCloser>;

// An open file: read, write, flush, status. Not copyable; moving transfers the system's handle.
class OpenFile {
  public:
    OpenFile() = default;
    // Adopts a handle opened by the platform implementation (none gives a closed file).
    explicit OpenFile(NativeHandleOwner handle) noexcept : handle_(std::move(handle)) {}

    bool isOpen() const { return handle_ != nullptr; }
    // The system's handle, for the platform implementations; null when closed.
    const NativeHandle* native() const { return handle_.get(); }
    EntryStatus status() const;  // of what was opened
    // Writes all of `length` bytes; false on any failure (some bytes may be written).
    bool writeAll(const void* data, std::size_t length);
    // Reads up to `length` bytes; -1 on failure, 0 at the end.
    long read(void* data, std::size_t length);
    // Empties the file; false on failure.
    bool truncate();
    // Flushes to the disk, then closes; false when either fails. The file is closed in every case.
    bool syncAndClose();
    void close() { handle_.reset(); }

  private:
    NativeHandleOwner handle_;
};

enum class FileOpenMode {
    read,       // existing regular file, read only
    append,     // existing or new regular file, writes at the end
    truncate,   // existing or new regular file, emptied
    createNew,  // a new regular file, created exclusively; alreadyExists when the name is taken
};

// A directory held open. Not copyable; moving transfers the system's handle.
class DirectoryHandle {
  public:
    DirectoryHandle() = default;
    // Adopts a directory handle opened by the platform implementation.
    explicit DirectoryHandle(NativeHandleOwner handle) noexcept : handle_(std::move(handle)) {}

    // Opens an absolute path as a directory, no component of it being a link. None when it is
    // missing, not a directory, reached through a link or cannot be opened (`error` says why).
    static std::optional<DirectoryHandle> open(const std::filesystem::path& absolute,
                                               FileError* error = nullptr);

    bool isOpen() const { return handle_ != nullptr; }
    // The system's handle, for the platform implementations; null when not open.
    const NativeHandle* native() const { return handle_.get(); }
    EntryStatus status() const;  // of the held directory

    // The directory at `relative` below this one (no links, never above it).
    std::optional<DirectoryHandle> openDirectory(const std::filesystem::path& relative,
                                                 FileError* error = nullptr) const;

    // openDirectory, creating each missing component first; a directory created here is
    // private to the current user whatever the process's defaults (existing ones keep what
    // they allow).
    std::optional<DirectoryHandle> createDirectories(const std::filesystem::path& relative,
                                                     FileError* error = nullptr) const;

    // Opens the regular file at `relative` below this one; a file created here is private to
    // the current user whatever the process's defaults. A link, a directory or any other kind
    // of file is refused (linkRefused / isDirectory / notRegularFile) and a special file is
    // never opened for reading or writing.
    OpenFile openFile(const std::filesystem::path& relative, FileOpenMode mode,
                      FileError* error = nullptr) const;

    // Creates a new regular file named "<prefix><random>" directly in this directory, exclusively
    // and without following links, private to the current user; `name` receives the name.
    // Retries a taken name a few times; a closed file when no name could be created.
    OpenFile createTemporary(std::string_view prefix, std::string& name) const;

    // What `relative` is, the name itself (a link is reported, not followed); none when it does
    // not exist or cannot be reached without links.
    std::optional<EntryStatus> entryStatus(const std::filesystem::path& relative,
                                           FileError* error = nullptr) const;

    // Removes the non-directory entry at `relative` (a link is removed itself, never its
    // target). True when it was removed or did not exist.
    bool removeFile(const std::filesystem::path& relative, FileError* error = nullptr) const;

    // Removes the empty directory at `relative`; true when removed or missing.
    bool removeDirectory(const std::filesystem::path& relative, FileError* error = nullptr) const;

    // Renames `from` (below this directory) to `to` (below `target`). With `noReplace` an
    // existing `to` is kept and the rename fails with alreadyExists.
    bool rename(const std::filesystem::path& from, const DirectoryHandle& target,
                const std::filesystem::path& to, bool noReplace = false,
                FileError* error = nullptr) const;

    // The names in this directory ("." and ".." left out), in no order. None when it cannot be
    // read.
    std::optional<std::vector<std::string>> entryNames() const;

  private:
    NativeHandleOwner handle_;
};

// Creates the missing directories of the absolute `path` (each private to the current user,
// whatever the process's defaults) from the file-system root down, each through its parent held
// open and never through a link: a link anywhere on the way stops the creation instead of creating
// directories where it leads. False when `path` is not absolute or a directory could not be created
// or reached.
bool createDirectoriesWithoutLinks(const std::filesystem::path& path);

// Opens the regular file at `path` for reading without following a link in its last component
// and without blocking on a pipe or device planted there: what was opened is refused unless it
// is a regular file (`error` gets linkRefused for a link, isDirectory for a directory,
// notRegularFile for any other kind). The components above the last one are the caller's to
// check.
OpenFile openRegularFileForReading(const std::filesystem::path& path, FileError* error = nullptr);

// The whole content of an open regular file when it is at most `limit` bytes: reads the size
// from the open file, then exactly that many bytes; a file that turns out longer or shorter
// gives none.
std::optional<std::string> readWholeFile(OpenFile& file, std::uint64_t limit);

}  // namespace installer::platform
