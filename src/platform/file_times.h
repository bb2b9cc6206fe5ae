#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>

#include "platform/directory_handle.h"

// Times on the file-system scale of Windows (FILETIME): 100-nanosecond intervals since
// 1601-01-01 UTC, as one 64-bit count. Any thread; does not block beyond one status query.
namespace installer::platform {

// Now, read from the clock the file system stamps writes with, so that a file written after
// this call never carries an earlier time. Windows: GetSystemTimeAsFileTime. Linux: the coarse
// real-time clock (CLOCK_REALTIME_COARSE), which the kernel uses for file times; the precise
// clock can run up to a tick ahead of it.
std::uint64_t currentFileTime();

// The last-write time of the file (links followed); empty optional when it cannot be read.
std::optional<std::uint64_t> lastWriteFileTime(const std::filesystem::path& file);

// The last-write time of a file already open; empty optional when it cannot be read.
std::optional<std::uint64_t> lastWriteFileTime(const OpenFile& file);

}  // namespace installer::platform
