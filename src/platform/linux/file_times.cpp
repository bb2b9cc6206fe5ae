/*
 * Turns Unix times into Windows file times, counted in 100-nanosecond steps from 1601, for the
 * clock and for a file's last write. Each result passes through fileTimeOf, which refuses times
 * before 1970.
 */
#include "platform/file_times.h"

#include <sys/stat.h>
#include <time.h>

#include "platform/linux/native_handle.h"

namespace installer::platform {

namespace {

// Seconds from 1601-01-01 to 1970-01-01.
constexpr std::uint64_t kUnixEpochSeconds = 11644473600ULL;

std::optional<std::uint64_t> fileTimeOf(const timespec& time) {
    if (time.tv_sec < 0) {
        return std::nullopt;
    }
    // One second and 250 ns after the Unix epoch gives 11644473601 * 10000000 + 2; the remaining
    // 50 ns are dropped.
    return (static_cast<std::uint64_t>(time.tv_sec) + kUnixEpochSeconds) * 10000000ULL +
           static_cast<std::uint64_t>(time.tv_nsec) / 100;
}

}  // namespace

std::uint64_t currentFileTime() {
    timespec now{};
    clock_gettime(CLOCK_REALTIME_COARSE, &now);
    return fileTimeOf(now).value_or(0);
}

std::optional<std::uint64_t> lastWriteFileTime(const std::filesystem::path& file) {
    struct stat status {};
    // stat follows symbolic links, so the time is that of the target.
    if (stat(file.c_str(), &status) != 0) {
        return std::nullopt;
    }
    return fileTimeOf(status.st_mtim);
}

std::optional<std::uint64_t> lastWriteFileTime(const OpenFile& file) {
    struct stat status {};
    if (!file.isOpen() || fstat(descriptorOf(file.native()), &status) != 0) {
        return std::nullopt;
    }
    return fileTimeOf(status.st_mtim);
}

}  // namespace installer::platform
