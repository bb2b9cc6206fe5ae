#include "platform/protected_directory.h"

#include <windows.h>

#include "platform/windows/native_handle.h"
#include "platform/windows/object_security.h"

namespace installer::platform {

namespace {

using windows_host::ObjectSecurity;

// Every right that changes the object or what it holds: generic write and all, delete, write of
// the access list and of the owner, write and append of data (add file and add subdirectory on a
// directory), and write of extended attributes and attributes.
constexpr ACCESS_MASK kWriteRights = 0x500D0116;

DirectoryProtection protectionOf(const std::optional<ObjectSecurity>& security) {
    if (!security) {
        return DirectoryProtection::Unreadable;
    }
    if (!windows_host::isAdministrators(security->owner())) {
        return DirectoryProtection::NotProtected;
    }
    const PACL list = security->accessList();
    if (list == nullptr) {
        return DirectoryProtection::NotProtected;  // no list: everyone may do anything
    }
    for (DWORD index = 0; index < list->AceCount; ++index) {
        void* entry = nullptr;
        if (!GetAce(list, index, &entry)) {
            return DirectoryProtection::Unreadable;
        }
        const auto* header = static_cast<const ACE_HEADER*>(entry);
        if (header->AceType != ACCESS_ALLOWED_ACE_TYPE) {
            return DirectoryProtection::NotProtected;
        }
        const auto* allowed = static_cast<const ACCESS_ALLOWED_ACE*>(entry);
        const PSID sid = const_cast<DWORD*>(&allowed->SidStart);
        if (windows_host::isAdministrators(sid) || windows_host::isLocalSystem(sid)) {
            continue;
        }
        if ((allowed->Mask & kWriteRights) != 0) {
            return DirectoryProtection::NotProtected;
        }
    }
    return DirectoryProtection::Protected;
}

}  // namespace

DirectoryProtection directoryProtection(const std::filesystem::path& directory) {
    const DWORD attributes = GetFileAttributesW(directory.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
        return DirectoryProtection::Unreadable;
    }
    return protectionOf(ObjectSecurity::ofPath(directory));
}

DirectoryProtection fileProtection(const OpenFile& file) {
    if (!file.isOpen()) {
        return DirectoryProtection::Unreadable;
    }
    return protectionOf(ObjectSecurity::ofHandle(handleOf(file.native())));
}

}  // namespace installer::platform
