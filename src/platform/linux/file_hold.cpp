#include "platform/file_hold.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace installer::platform {

struct FileHold::State {
    std::filesystem::path path;
    int descriptor = -1;
    struct stat taken {};

    ~State() {
        if (descriptor >= 0) {
            ::close(descriptor);
        }
    }
};

namespace {

bool sameFileAndContents(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino && a.st_size == b.st_size &&
           a.st_mtim.tv_sec == b.st_mtim.tv_sec && a.st_mtim.tv_nsec == b.st_mtim.tv_nsec &&
           S_ISREG(b.st_mode);
}

}  // namespace

std::optional<FileHold> FileHold::take(const std::filesystem::path& path) {
    auto state = std::make_unique<State>();
    state->path = path;
    state->descriptor = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (state->descriptor < 0 || ::fstat(state->descriptor, &state->taken) != 0 ||
        !S_ISREG(state->taken.st_mode)) {
        return std::nullopt;
    }
    // The kernel grants a read lease only while no process has the file open for writing. Any
    // refusal counts as busy, including a file system without leases: the file cannot be shown
    // to be free of writers there.
    if (::fcntl(state->descriptor, F_SETLEASE, F_RDLCK) != 0) {
        return std::nullopt;
    }
    ::fcntl(state->descriptor, F_SETLEASE, F_UNLCK);
    return FileHold(std::move(state));
}

FileHold::FileHold(std::unique_ptr<State> state) : state_(std::move(state)) {}
FileHold::FileHold(FileHold&&) noexcept = default;
FileHold& FileHold::operator=(FileHold&&) noexcept = default;
FileHold::~FileHold() = default;

const std::filesystem::path& FileHold::path() const {
    return state_->path;
}

bool FileHold::unchanged() const {
    struct stat held {};
    struct stat named {};
    return ::fstat(state_->descriptor, &held) == 0 && sameFileAndContents(state_->taken, held) &&
           ::lstat(state_->path.c_str(), &named) == 0 && sameFileAndContents(state_->taken, named);
}

}  // namespace installer::platform
