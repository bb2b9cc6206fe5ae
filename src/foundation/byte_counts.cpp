#include "foundation/byte_counts.h"

#include <limits>

#include "foundation/failure_codes.h"
#include "foundation/preflight_error.h"

namespace installer {

namespace {

constexpr std::uint64_t kMebibyte = 1024 * 1024;

using namespace foundation_failures;

}  // namespace

std::uint64_t addBytes(std::uint64_t a, std::uint64_t b) {
    if (b > std::numeric_limits<std::uint64_t>::max() - a) {
        throw spaceOverflow();
    }
    return a + b;
}

std::string formatSize(std::uint64_t bytes) {
    if (bytes < kMebibyte) {
        return std::to_string(bytes) + " 字节";
    }
    // Integer arithmetic keeps every 64-bit size exact; the tenth is rounded to nearest, ties to
    // even, as fixed notation of the exact quotient would print it.
    std::uint64_t whole = bytes / kMebibyte;
    const std::uint64_t scaledRemainder = (bytes % kMebibyte) * 10;
    std::uint64_t tenth = scaledRemainder / kMebibyte;
    const std::uint64_t rest = scaledRemainder % kMebibyte;
    const std::uint64_t half = kMebibyte / 2;
    if (rest > half || (rest == half && tenth % 2 == 1)) {
        ++tenth;
    }
    if (tenth == 10) {
        ++whole;
        tenth = 0;
    }
    return std::to_string(whole) + "." + std::to_string(tenth) + " MiB";
}

}  // namespace installer
