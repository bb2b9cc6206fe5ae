#pragma once

#include <filesystem>

#include "platform/directory_handle.h"

// Whether a directory is protected the way an administrator's directory is: only administrators
// (and the system) may change it. Windows: GetNamedSecurityInfoW for owner and access list; the
// owner must be the built-in Administrators group, the list must exist and hold only
// access-allowed entries, and an entry for anyone but Administrators or the local system may
// carry no write-type right (mask 0x500D0116). Linux: in a Wine prefix the user who owns the
// prefix is its administrator (every program of that user can write anything in it), so the
// trust boundary is the Unix user: owner root or the effective user, no group or other write
// bit, and no POSIX ACL entry granting write to anyone but those two. Any thread; a few system
// calls.
namespace installer::platform {

enum class DirectoryProtection {
    Protected,
    NotProtected,  // readable, but someone other than the administrators may write
    Unreadable,    // owner or access list could not be read
};

DirectoryProtection directoryProtection(const std::filesystem::path& directory);

// The same rule for a file already open (its owner and access list, read from the descriptor,
// so what was checked is what is read). Windows: GetSecurityInfo on the handle.
DirectoryProtection fileProtection(const OpenFile& file);

}  // namespace installer::platform
