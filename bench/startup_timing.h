#pragma once

// The clock of the start-up figure: microseconds from a monotonic stamp that the launching
// script takes just before it starts the program (STARTUP_BENCH_T0_NS, CLOCK_MONOTONIC in
// nanoseconds, which std::chrono::steady_clock reads on Linux) to the moment of the call.

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>

namespace startup_bench {

inline std::optional<long long> launchStampNanoseconds() {
    const char* text = std::getenv("STARTUP_BENCH_T0_NS");
    if (text == nullptr || *text == '\0') {
        return std::nullopt;
    }
    char* end = nullptr;
    const long long value = std::strtoll(text, &end, 10);
    if (end == text || *end != '\0' || value <= 0) {
        return std::nullopt;
    }
    return value;
}

// Prints "first-paint-us <microseconds since the launch stamp> cpu-us <processor time of the
// process so far, all threads>" once and ends the process at once: everything after the first
// frame is outside the figure, and tearing down would only add noise. On a busy machine the
// processor time is the steadier of the two. With STARTUP_BENCH_STAY set the program stays up
// after printing instead (the memory figure reads it from outside once it has settled).
inline void reportFirstPaint(long long launchStamp) {
    static bool reported = false;
    if (reported) {
        return;
    }
    reported = true;
    const long long now = std::chrono::duration_cast<std::chrono::nanoseconds>(
                              std::chrono::steady_clock::now().time_since_epoch())
                              .count();
    const long long cpu = static_cast<long long>(std::clock()) * 1000000 / CLOCKS_PER_SEC;
    std::printf("first-paint-us %lld cpu-us %lld\n", (now - launchStamp) / 1000, cpu);
    std::fflush(stdout);
    const char* stay = std::getenv("STARTUP_BENCH_STAY");
    if (stay == nullptr || *stay == '\0') {
        std::_Exit(0);
    }
}

}  // namespace startup_bench
