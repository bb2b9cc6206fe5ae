#include "platform/lock.h"

#include <windows.h>

#include <map>
#include <mutex>
#include <string>

namespace installer::platform {

namespace {

bool isDigestText(std::string_view name) {
    if (name.size() != 64) {
        return false;
    }
    for (const char c : name) {
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) {
            return false;
        }
    }
    return true;
}

// A thread that owns a mutex may wait on it again and succeed, so the mutex alone would let two
// lock objects of this process hold one name. The names held here are kept beside it.
std::mutex& heldMutex() {
    static std::mutex mutex;
    return mutex;
}

std::map<HANDLE, std::string>& heldNames() {
    static std::map<HANDLE, std::string> names;
    return names;
}

bool heldHere(const std::string& digest) {
    for (const auto& [handle, name] : heldNames()) {
        if (name == digest) {
            return true;
        }
    }
    return false;
}

}  // namespace

void NamedLock::release() {
    if (handle_ == kNoHandle) {
        return;
    }
    const HANDLE handle = reinterpret_cast<HANDLE>(handle_);
    handle_ = kNoHandle;
    {
        const std::lock_guard<std::mutex> guard(heldMutex());
        heldNames().erase(handle);
    }
    ReleaseMutex(handle);
    CloseHandle(handle);
}

NamedLockAttempt tryAcquireNamedLock(std::string_view digest) {
    if (!isDigestText(digest)) {
        return {NamedLockStatus::inaccessible, NamedLock(), {}};
    }
    const std::string name(digest);
    const std::lock_guard<std::mutex> guard(heldMutex());
    if (heldHere(name)) {
        return {NamedLockStatus::heldElsewhere, NamedLock(), {}};
    }
    const std::wstring mutexName =
        L"Global\\VantrellInstaller-" + std::wstring(name.begin(), name.end());
    const HANDLE handle = CreateMutexW(nullptr, FALSE, mutexName.c_str());
    if (handle == nullptr) {
        // ERROR_ACCESS_DENIED: another user's mutex of that name, or one we may not open.
        return {NamedLockStatus::inaccessible, NamedLock(), {}};
    }
    // An abandoned mutex (its holder died) is ours now, as a lock freed by the kernel should be.
    const DWORD waited = WaitForSingleObject(handle, 0);
    if (waited != WAIT_OBJECT_0 && waited != WAIT_ABANDONED) {
        CloseHandle(handle);
        return {NamedLockStatus::heldElsewhere, NamedLock(), {}};
    }
    heldNames().emplace(handle, name);
    return {NamedLockStatus::acquired, NamedLock(reinterpret_cast<std::intptr_t>(handle)), {}};
}

}  // namespace installer::platform
