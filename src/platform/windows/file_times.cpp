/*
 * Gives times as one 64-bit count of 100-nanosecond units since 1601 in UTC, so the clock and a
 * file's last write compare as plain integers. A path is opened just for the query and its handle
 * closed again, while an OpenFile lends its handle and stays open. A failure is an empty optional,
 * not a zero time.
 */
#include "platform/file_times.h"

#include <windows.h>

#include "platform/windows/native_handle.h"

namespace installer::platform {

namespace {

std::uint64_t fromFileTime(const FILETIME& time) {
    // Widened before the shift, since a 32-bit value cannot be shifted by 32; high 1 and low 5
    // give 4294967301.
    return (static_cast<std::uint64_t>(time.dwHighDateTime) << 32) | time.dwLowDateTime;
}

std::optional<std::uint64_t> lastWriteOf(HANDLE handle) {
    FILETIME written{};
    if (!GetFileTime(handle, nullptr, nullptr, &written)) {
        return std::nullopt;
    }
    return fromFileTime(written);
}

}  // namespace

std::uint64_t currentFileTime() {
    FILETIME now{};
    GetSystemTimeAsFileTime(&now);
    return fromFileTime(now);
}

std::optional<std::uint64_t> lastWriteFileTime(const std::filesystem::path& file) {
    // Opened (links followed) rather than read from the directory entry, which for a link would
    // describe the link.
    const HANDLE handle = CreateFileW(file.c_str(), FILE_READ_ATTRIBUTES,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                      nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        return std::nullopt;
    }
    const std::optional<std::uint64_t> time = lastWriteOf(handle);
    CloseHandle(handle);
    return time;
}

std::optional<std::uint64_t> lastWriteFileTime(const OpenFile& file) {
    if (!file.isOpen()) {
        return std::nullopt;
    }
    return lastWriteOf(handleOf(file.native()));
}

}  // namespace installer::platform
