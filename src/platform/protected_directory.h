#pragma once

#include <filesystem>

// Whether a directory is protected the way an administrator's directory is: only administrators
// (and the system) may change it. Windows: GetNamedSecurityInfoW for owner and access list; the
// owner must be the built-in Administrators group, the list must exist and hold only
// access-allowed entries, and an entry for anyone but Administrators or the local system may
// carry no write-type right (mask 0x500D0116). Linux: owner uid 0, no group or other write bit,
// and no POSIX ACL entry granting write to anyone else. Any thread; a few system calls.
namespace installer::platform {

enum class DirectoryProtection {
    Protected,
    NotProtected,  // readable, but someone other than the administrators may write
    Unreadable,    // owner or access list could not be read
};

DirectoryProtection directoryProtection(const std::filesystem::path& directory);

}  // namespace installer::platform
