#include "platform/secure_path.h"

#include <windows.h>

#include <deque>
#include <string>

#include "platform/windows/object_security.h"

namespace installer::platform {

namespace {

namespace fs = std::filesystem;
using Verdict = SecurePathCheck::Verdict;
using windows_host::ObjectSecurity;

// As many reparse points as the system itself follows in one open.
constexpr int kMaximumLinks = 63;

// Rights that let an account change what a directory holds or the directory itself. Adding a
// file or subdirectory is listed apart: alone it is what the root of a drive grants every user,
// and like a sticky directory it lets them add entries but not rename or remove another's.
constexpr ACCESS_MASK kChangeRights = GENERIC_WRITE | GENERIC_ALL | DELETE | WRITE_DAC |
                                      WRITE_OWNER | FILE_DELETE_CHILD | FILE_WRITE_EA |
                                      FILE_WRITE_ATTRIBUTES;
constexpr ACCESS_MASK kAddRights = FILE_ADD_FILE | FILE_ADD_SUBDIRECTORY;

bool isTrusted(PSID sid) {
    return windows_host::isAdministrators(sid) || windows_host::isLocalSystem(sid) ||
           windows_host::isTrustedInstaller(sid) || windows_host::isCurrentUser(sid);
}

SecurePathCheck verdict(Verdict kind, fs::path directory) {
    return {kind, std::move(directory)};
}

enum class Exposure { none, addOnly, change, unreadable };

// What accounts other than the trusted ones may do to the object. Inherit-only entries grant
// nothing on the object itself; deny entries only take rights away.
Exposure exposureOf(const ObjectSecurity& security) {
    if (!isTrusted(security.owner())) {
        return Exposure::change;
    }
    const PACL list = security.accessList();
    if (list == nullptr) {
        return Exposure::change;
    }
    Exposure exposure = Exposure::none;
    for (DWORD index = 0; index < list->AceCount; ++index) {
        void* entry = nullptr;
        if (!GetAce(list, index, &entry)) {
            return Exposure::unreadable;
        }
        const auto* header = static_cast<const ACE_HEADER*>(entry);
        if ((header->AceFlags & INHERIT_ONLY_ACE) != 0 ||
            header->AceType == ACCESS_DENIED_ACE_TYPE) {
            continue;
        }
        if (header->AceType != ACCESS_ALLOWED_ACE_TYPE) {
            return Exposure::unreadable;
        }
        const auto* allowed = static_cast<const ACCESS_ALLOWED_ACE*>(entry);
        if (isTrusted(const_cast<DWORD*>(&allowed->SidStart))) {
            continue;
        }
        if ((allowed->Mask & kChangeRights) != 0) {
            return Exposure::change;
        }
        if ((allowed->Mask & kAddRights) != 0) {
            exposure = Exposure::addOnly;
        }
    }
    return exposure;
}

void prependComponents(std::deque<std::wstring>& pending, const fs::path& path) {
    std::deque<std::wstring> components;
    for (const auto& component : path.relative_path()) {
        if (!component.empty()) {
            components.push_back(component.native());
        }
    }
    pending.insert(pending.begin(), components.begin(), components.end());
}

// Where the reparse point `link` leads, as a drive path; none when it cannot be followed.
std::optional<fs::path> reparseTarget(const fs::path& link) {
    const HANDLE handle = CreateFileW(link.c_str(), FILE_READ_ATTRIBUTES,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                      nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        return std::nullopt;
    }
    std::wstring target(32768, L'\0');
    const DWORD length =
        GetFinalPathNameByHandleW(handle, target.data(), static_cast<DWORD>(target.size()),
                                  FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
    CloseHandle(handle);
    if (length == 0 || length >= target.size()) {
        return std::nullopt;
    }
    target.resize(length);
    if (target.rfind(L"\\\\?\\", 0) == 0 && target.size() > 6 && target[5] == L':') {
        target.erase(0, 4);  // "\\?\C:\..." -> "C:\..."
    }
    return fs::path(target);
}

// Owner and access list of `path` itself (a reparse point is read, not followed).
std::optional<ObjectSecurity> securityOfEntry(const fs::path& path) {
    const HANDLE handle = CreateFileW(
        path.c_str(), READ_CONTROL, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
        OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        return std::nullopt;
    }
    std::optional<ObjectSecurity> security = ObjectSecurity::ofHandle(handle);
    CloseHandle(handle);
    return security;
}

}  // namespace

SecurePathCheck checkSecurePath(const fs::path& place) {
    if (!place.is_absolute()) {
        return verdict(Verdict::unreadable, place);
    }
    std::deque<std::wstring> pending;
    prependComponents(pending, place);
    fs::path current = place.root_path();
    int links = 0;
    bool atRoot = true;
    for (;;) {
        const DWORD attributes = GetFileAttributesW(current.c_str());
        if (attributes == INVALID_FILE_ATTRIBUTES) {
            const DWORD error = GetLastError();
            if (!atRoot && (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND)) {
                // Nothing more exists: what follows is created by the program itself, which
                // checks again once it has.
                return verdict(Verdict::secure, {});
            }
            return verdict(Verdict::unreadable, current);
        }
        const std::optional<ObjectSecurity> security = securityOfEntry(current);
        if (!security) {
            return verdict(Verdict::unreadable, current);
        }
        const bool reparse = !atRoot && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
        if (reparse) {
            // A reparse point's own access list means nothing; whose it is does.
            if (!isTrusted(security->owner())) {
                return verdict(Verdict::changeableByOthers, current);
            }
            const std::optional<fs::path> target = reparseTarget(current);
            if (!target || ++links > kMaximumLinks) {
                return verdict(Verdict::unreadable, current);
            }
            // The point lies in a directory only trusted accounts may change, so it keeps
            // leading where it leads now; the target is walked as if written out.
            prependComponents(pending, *target);
            current = target->root_path();
            atRoot = true;
            continue;
        }
        switch (exposureOf(*security)) {
            case Exposure::none:
                break;
            case Exposure::addOnly:
                if (pending.empty() || (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
                    return verdict(Verdict::changeableByOthers, current);
                }
                break;
            case Exposure::change:
                return verdict(Verdict::changeableByOthers, current);
            case Exposure::unreadable:
                return verdict(Verdict::unreadable, current);
        }
        while (!pending.empty() && (pending.front() == L"." || pending.front() == L"..")) {
            if (pending.front() == L"..") {
                current = current.parent_path();  // already checked
            }
            pending.pop_front();
        }
        if (pending.empty()) {
            return verdict(Verdict::secure, {});
        }
        current /= pending.front();
        pending.pop_front();
        atRoot = false;
    }
}

}  // namespace installer::platform
