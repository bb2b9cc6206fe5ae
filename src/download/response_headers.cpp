/*
 * Converts header digits to a number one at a time, throwing the same prepared failure for empty
 * text, a non-digit or an overflow.
 */
#include "download/response_headers.h"

#include <limits>

#include "download/download_failures.h"
#include "foundation/preflight_error.h"

namespace installer {

std::uint64_t parseHeaderNumber(std::string_view text) {
    const PreflightError invalid = download_failures::invalidRangeOrLength();
    if (text.empty()) {
        throw invalid;
    }
    constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
    std::uint64_t value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') {
            throw invalid;
        }
        const auto digit = static_cast<std::uint64_t>(c - '0');
        // Checked before multiplying, which could wrap: with value 1844674407370955161, a digit 5
        // still fits and a digit 6 throws.
        if (value > (kMax - digit) / 10) {
            throw invalid;
        }
        value = value * 10 + digit;
    }
    return value;
}

}  // namespace installer
