/*
 * Swaps descriptor 2 for a temporary file and keeps a duplicate of the old one; the destructor
 * puts that back before it writes out the collected text, which would otherwise land in the file
 * again.
 */
#include "support/captured_standard_error.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <stdexcept>

namespace installer::test_support {

CapturedStandardError::CapturedStandardError() {
    char name[] = "/tmp/captured-stderr-XXXXXX";
    captureDescriptor_ = mkstemp(name);
    if (captureDescriptor_ < 0) {
        throw std::runtime_error("cannot create the file that captures standard error");
    }
    // The open descriptor keeps the nameless file alive, so nothing is left to delete.
    unlink(name);
    std::fflush(stderr);
    savedDescriptor_ = dup(STDERR_FILENO);
    if (savedDescriptor_ < 0 || dup2(captureDescriptor_, STDERR_FILENO) < 0) {
        close(captureDescriptor_);
        throw std::runtime_error("cannot redirect standard error");
    }
}

CapturedStandardError::~CapturedStandardError() {
    std::fflush(stderr);
    dup2(savedDescriptor_, STDERR_FILENO);
    close(savedDescriptor_);
    const std::string captured = text();
    if (!captured.empty()) {
        std::fwrite(captured.data(), 1, captured.size(), stderr);
        std::fflush(stderr);
    }
    close(captureDescriptor_);
}

std::string CapturedStandardError::text() const {
    std::fflush(stderr);
    std::string result;
    char buffer[4096];
    off_t offset = 0;
    for (;;) {
        // Descriptor 2 shares this descriptor's file offset; pread leaves it where the next write
        // must go.
        const ssize_t count = pread(captureDescriptor_, buffer, sizeof buffer, offset);
        if (count <= 0) {
            break;
        }
        result.append(buffer, static_cast<std::size_t>(count));
        offset += count;
    }
    return result;
}

}  // namespace installer::test_support
