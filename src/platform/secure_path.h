#pragma once

#include <filesystem>

// Whether another user can change what a path names. A file is only as safe as every directory
// above it: whoever may rename any of them can swap the file after it was checked. So a place
// the program trusts for a whole run (the Wine prefix, the download cache, the data directory,
// the install location, a discovered installation, a program about to run) must pass this rule:
// every existing directory from the file-system root down to the place, and the place itself
// when it exists, belongs to the administrator or to the current user and nobody else may
// write it. The one exception is a sticky directory (such as /tmp): others may add entries to
// it, but only an entry's owner may rename or remove it, so it is safe to pass through to an
// entry of the administrator or the user (never as the place itself).
//
// Linux: "belongs" is owned by root or the effective user; "nobody else may write" is no group
// or other write bit, whatever the group (a group of one member today may have two tomorrow);
// a POSIX ACL that grants write to anyone else shows in the group bits, which are then its mask.
// A link on the way must belong to root or the user too, and is followed (at most 40 links):
// the directories it leads to are checked the same way. A mount point is an ordinary directory
// here (only root can mount over a path another process sees): the mounted root is what counts.
// The walk ends at the first component that does not exist: what is created later is created
// by the program itself.
//
// Windows: "belongs" is owned by the Administrators group, the local system, the installer
// service or the current user; "nobody else may write" is no access-allowed entry for another
// account carrying a right that changes the directory or its entries (write, delete, delete
// child, write of the access list, the owner or the attributes). An entry that lets others only
// add files and subdirectories (what a drive root grants every user) is the sticky case: passed
// through, never the place itself. Inherit-only entries grant nothing on the directory and deny
// entries only take away. A reparse point on the way must belong to one of those accounts and is
// followed (at most 63), its target walked the same way.
// Any thread; one status query per component, does not block otherwise.
namespace installer::platform {

struct SecurePathCheck {
    enum class Verdict {
        secure,
        changeableByOthers,  // `directory` is another user's, or another user may write it
        unreadable,          // `directory` could not be examined (no search permission, a loop)
    };
    Verdict verdict = Verdict::unreadable;
    // The first directory (or the place itself) that fails the rule; empty when secure.
    std::filesystem::path directory;

    bool secure() const { return verdict == Verdict::secure; }
};

// The rule for the absolute path `place` (a relative path is unreadable).
SecurePathCheck checkSecurePath(const std::filesystem::path& place);

}  // namespace installer::platform
