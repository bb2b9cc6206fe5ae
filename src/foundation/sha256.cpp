/*
 * Computes SHA-256 text for bytes in memory or for a file, with one shared finishing step. A file
 * passes a check by name, a single open and a check of the opened descriptor before the read loop
 * hashes it. Failures leave as exceptions, so a digest is returned only once the read loop has
 * reached the end of the file.
 */
#include "foundation/sha256.h"

#include <memory>
#include <system_error>
#include <vector>

#include "foundation/failure_codes.h"
#include "foundation/link_checks.h"
#include "foundation/preflight_error.h"
#include "platform/directory_handle.h"
#include "platform/hash.h"

namespace installer {
namespace {

constexpr std::size_t kFileBufferBytes = 262144;

using namespace foundation_failures;

std::string finishDigest(platform::Sha256Hasher& hasher) {
    std::optional<platform::Sha256Digest> digest = hasher.finish();
    if (!digest) {
        throw hashComputeFailed();
    }
    return platform::digestText(*digest);
}

}  // namespace

std::string sha256Hex(std::string_view bytes) {
    platform::Sha256Hasher hasher;
    if (!hasher.isReady()) {
        throw hashInitFailed();
    }
    if (!hasher.update(bytes.data(), bytes.size())) {
        throw hashComputeFailed();
    }
    return finishDigest(hasher);
}

std::string sha256File(const std::filesystem::path& path, const std::atomic<bool>* cancel,
                       const HashProgress& progress) {
    checkCacheMember(path);

    // Opened once, without following a link and without blocking on a FIFO, and checked as a
    // descriptor: whatever replaces the checked name afterwards, what is hashed is the single
    // regular file that was opened.
    platform::OpenFile file = platform::openRegularFileForReading(path);
    if (!file.isOpen()) {
        throw fileOpenFailed();
    }
    if (!file.status().isSoleRegularFile()) {
        throw cacheMemberNotPlainFile();
    }
    platform::Sha256Hasher hasher;
    if (!hasher.isReady()) {
        throw hashInitFailed();
    }

    std::vector<char> buffer(kFileBufferBytes, 0);
    std::uint64_t total = 0;
    while (true) {
        // Relaxed order is enough because no other data is read on the strength of this flag. A
        // read already running is not interrupted; the flag is seen on the next pass.
        if (cancel != nullptr && cancel->load(std::memory_order_relaxed)) {
            throw verificationCancelled();
        }
        // A read may fill only part of the buffer, so just count bytes are hashed and only zero
        // ends the loop. A 300000-byte file can arrive as 262144 and then 37856 bytes, reporting
        // totals of 262144 and 300000.
        const long count = file.read(buffer.data(), buffer.size());
        if (count < 0) {
            throw fileReadFailed();
        }
        if (count == 0) {
            break;
        }
        if (!hasher.update(buffer.data(), static_cast<std::size_t>(count))) {
            throw hashComputeFailed();
        }
        total += static_cast<std::uint64_t>(count);
        if (progress) {
            progress(total);
        }
    }
    return finishDigest(hasher);
}

void checkCacheMember(const std::filesystem::path& path) {
    // The whole path is tested first, because symlink_status below examines only the last
    // component and follows linked ancestors.
    if (passesThroughLink(path)) {
        throw cacheMemberLinked();
    }
    std::error_code error;
    const std::filesystem::file_status status = std::filesystem::symlink_status(path, error);
    // The error code can be set for a plain missing file too, so the type is tested as well;
    // otherwise an absent file would throw instead of passing.
    if (error && status.type() != std::filesystem::file_type::not_found) {
        throw std::filesystem::filesystem_error("exists", path, error);
    }
    if (status.type() == std::filesystem::file_type::not_found) {
        return;
    }
    if (status.type() != std::filesystem::file_type::regular) {
        throw cacheMemberNotPlainFile();
    }
    const std::uintmax_t links = std::filesystem::hard_link_count(path, error);
    if (error) {
        throw std::filesystem::filesystem_error("hard_link_count", path, error);
    }
    // A count of 2 means another name shares the same data, so writing through this path would
    // change that file as well.
    if (links != 1) {
        throw cacheMemberNotPlainFile();
    }
}

}  // namespace installer
