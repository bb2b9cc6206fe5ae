/*
 * Turns a directory into a digest of its canonical, lower-cased text and holds that digest as a
 * lock on two levels: a set shared by the whole process and a named system lock. Control runs from
 * lockInstallDirectory through directoryIdentity and lockDigest into acquire, while tryLockDigest
 * enters acquire with a ready digest. Taking and releasing both happen under the registry's mutex,
 * so threads of this process see the set and the system lock change together.
 */
#include "foundation/install_directory_lock.h"

#include <wx/string.h>

#include <mutex>
#include <set>
#include <utility>

#include "foundation/failure_codes.h"
#include "foundation/path_forms.h"
#include "foundation/preflight_error.h"
#include "foundation/value_rules.h"
#include "platform/case_mapping.h"
#include "platform/hash.h"
#include "platform/paths.h"

namespace installer {

namespace {

using namespace foundation_failures;

// u8string yields char8_t units, which do not convert to std::string, so they are copied one by
// one.
std::string utf8Text(const std::filesystem::path& path) {
    const std::u8string utf8 = path.u8string();
    return std::string(utf8.begin(), utf8.end());
}

// The digests this process holds. Deliberately never destroyed, so that a lock released during
// static destruction still finds it.
struct LockRegistry {
    std::mutex mutex;
    std::set<std::string, std::less<>> held;
};

LockRegistry& lockRegistry() {
    static LockRegistry* registry = new LockRegistry;
    return *registry;
}

}  // namespace

InstallDirectoryLock::InstallDirectoryLock(std::string digest, platform::NamedLock mutexHandle)
    : digest_(std::move(digest)), mutexHandle_(std::move(mutexHandle)) {}

InstallDirectoryLock::~InstallDirectoryLock() {
    release();
}

InstallDirectoryLock::InstallDirectoryLock(InstallDirectoryLock&& other) noexcept
    : digest_(std::move(other.digest_)), mutexHandle_(std::move(other.mutexHandle_)) {
    // A moved-from string has an unspecified value; clearing it keeps digest() empty on the
    // source.
    other.digest_.clear();
}

InstallDirectoryLock& InstallDirectoryLock::operator=(InstallDirectoryLock&& other) noexcept {
    if (this != &other) {
        // The lock held so far goes first, while digest_ still names its registry entry.
        // Overwriting digest_ earlier would leave the old digest in the set and refuse that
        // directory for the rest of the process.
        release();
        digest_ = std::move(other.digest_);
        mutexHandle_ = std::move(other.mutexHandle_);
        other.digest_.clear();
    }
    return *this;
}

void InstallDirectoryLock::release() {
    LockRegistry& registry = lockRegistry();
    std::lock_guard<std::mutex> guard(registry.mutex);
    // An object that holds nothing leaves the set alone.
    if (mutexHandle_.isHeld()) {
        mutexHandle_.release();
        registry.held.erase(digest_);
    }
    digest_.clear();
}

InstallDirectoryLock InstallDirectoryLock::acquire(const std::string& digest) {
    LockRegistry& registry = lockRegistry();
    std::lock_guard<std::mutex> guard(registry.mutex);
    if (registry.held.contains(digest)) {
        throw heldByAnotherInstaller();
    }
    platform::NamedLockAttempt attempt = platform::tryAcquireNamedLock(digest);
    switch (attempt.status) {
        case platform::NamedLockStatus::inaccessible:
            if (!attempt.exposedDirectory.empty()) {
                throw lockDirectoryExposed(utf8Text(attempt.exposedDirectory));
            }
            throw heldByAnotherUser();
        case platform::NamedLockStatus::heldElsewhere:
            throw heldByAnotherInstaller();
        case platform::NamedLockStatus::acquired:
            break;
    }
    registry.held.insert(digest);
    // The result is built directly in the caller's storage, so no temporary's destructor calls
    // release while the non-recursive registry mutex is still locked here.
    return InstallDirectoryLock(digest, std::move(attempt.lock));
}

std::string directoryIdentity(const std::filesystem::path& directory) {
    // Resolved on disk before lower-casing, because a lowered path may name a different entry on a
    // case-sensitive file system.
    const std::filesystem::path canonical = weaklyCanonicalForm(directory);
    // The identity is taken from the Windows text of the path so that it equals what the
    // package installer computes for the same directory.
    const std::optional<std::wstring> windowsText = platform::windowsTextFromNative(canonical);
    if (!windowsText) {
        throw lockIdentityFailed();
    }
    std::optional<std::wstring> lowered = platform::toLowerInvariant(*windowsText);
    if (!lowered) {
        throw lockIdentityFailed();
    }
    // Stops at one character, so "//" becomes "/" and not an empty identity. Backslashes are not
    // trimmed here.
    while (lowered->size() > 1 && lowered->back() == L'/') {
        lowered->pop_back();
    }
    return wxString(*lowered).utf8_string();
}

std::string lockDigest(std::string_view identity) {
    const std::optional<platform::Sha256Digest> digest =
        platform::sha256Once(identity.data(), identity.size());
    if (!digest) {
        throw lockDigestFailed();
    }
    return platform::digestText(*digest);
}

InstallDirectoryLock lockInstallDirectory(const std::filesystem::path& directory) {
    return InstallDirectoryLock::acquire(lockDigest(directoryIdentity(directory)));
}

std::optional<InstallDirectoryLock> tryLockDigest(std::string_view digest) {
    if (!isSha256Hex(digest)) {
        return std::nullopt;
    }
    try {
        return InstallDirectoryLock::acquire(std::string(digest));
    } catch (const PreflightError& error) {
        if (error.code == failure_code::kInstanceLocked) {
            return std::nullopt;
        }
        throw;
    }
}

}  // namespace installer
