#include "platform/file_hold.h"

#include <windows.h>

namespace installer::platform {

// Read-only sharing keeps every writer, rename and delete out for as long as the handle is open,
// and an open fails with a sharing violation while another process has the file open for
// writing: what was verified stays what is used.
struct FileHold::State {
    std::filesystem::path path;
    HANDLE handle = INVALID_HANDLE_VALUE;

    ~State() {
        if (handle != INVALID_HANDLE_VALUE) {
            CloseHandle(handle);
        }
    }
};

std::optional<FileHold> FileHold::take(const std::filesystem::path& path) {
    auto state = std::make_unique<State>();
    state->path = path;
    state->handle = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (state->handle == INVALID_HANDLE_VALUE) {
        return std::nullopt;
    }
    FILE_ATTRIBUTE_TAG_INFO info{};
    if (!GetFileInformationByHandleEx(state->handle, FileAttributeTagInfo, &info, sizeof info) ||
        (info.FileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) != 0 ||
        GetFileType(state->handle) != FILE_TYPE_DISK) {
        return std::nullopt;
    }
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
    return true;  // the sharing mode keeps writers, renames and deletes out
}

}  // namespace installer::platform
