#include "platform/protected_directory.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <vector>

#include "platform/linux/native_handle.h"

namespace installer::platform {

namespace {

// The kernel's form of an access ACL ("system.posix_acl_access"): a 4-byte version (2), then
// entries of {tag: u16, permissions: u16, id: u32}, little-endian on the hosts Wine runs on.
constexpr std::uint32_t kAclVersion = 2;
constexpr std::uint16_t kUserObject = 0x01, kUser = 0x02, kGroupObject = 0x04, kGroup = 0x08,
                        kMask = 0x10, kOther = 0x20;
constexpr std::uint16_t kWrite = 0x02;

struct AclEntry {
    std::uint16_t tag;
    std::uint16_t permissions;
    std::uint32_t id;
};

enum class AclRead { None, Read, Failed };

AclRead readAccessAcl(int fd, std::vector<AclEntry>& entries) {
    std::vector<unsigned char> raw(4 + 8 * 64);
    for (;;) {
        ssize_t size = fgetxattr(fd, "system.posix_acl_access", raw.data(), raw.size());
        if (size >= 0) {
            raw.resize(static_cast<std::size_t>(size));
            break;
        }
        if (errno == ENODATA || errno == ENOTSUP) {
            return AclRead::None;
        }
        if (errno != ERANGE) {
            return AclRead::Failed;
        }
        raw.resize(raw.size() * 2);
    }
    std::uint32_t version = 0;
    if (raw.size() < 4 || (raw.size() - 4) % 8 != 0) {
        return AclRead::Failed;
    }
    std::memcpy(&version, raw.data(), 4);
    if (version != kAclVersion) {
        return AclRead::Failed;
    }
    for (std::size_t at = 4; at < raw.size(); at += 8) {
        AclEntry entry{};
        std::memcpy(&entry.tag, raw.data() + at, 2);
        std::memcpy(&entry.permissions, raw.data() + at + 2, 2);
        std::memcpy(&entry.id, raw.data() + at + 4, 4);
        entries.push_back(entry);
    }
    return AclRead::Read;
}

// The trust boundary is the Unix user. In a Wine prefix the user who owns the prefix is its
// administrator: every program of that user can write anything in it, and no Unix user below
// them exists. So the administrators are root and the effective user; anyone else who may write
// (another owner, the group, others, a named ACL entry) makes the object unprotected.
DirectoryProtection protectionOfDescriptor(int fd) {
    struct stat status {};
    if (fstat(fd, &status) != 0) {
        return DirectoryProtection::Unreadable;
    }
    std::vector<AclEntry> acl;
    if (readAccessAcl(fd, acl) == AclRead::Failed) {
        return DirectoryProtection::Unreadable;
    }
    const uid_t administrator = geteuid();
    const auto isAdministrator = [administrator](std::uint32_t uid) {
        return uid == 0 || uid == administrator;
    };
    // Others may not write. Without an ACL neither may the group; with one the group bits are
    // its mask, and the entries below say who the mask lets write.
    const mode_t othersWrite = acl.empty() ? (S_IWGRP | S_IWOTH) : S_IWOTH;
    if (!isAdministrator(status.st_uid) || (status.st_mode & othersWrite) != 0) {
        return DirectoryProtection::NotProtected;
    }
    // A named user or group entry, or the owning group's, may grant write through the mask.
    // Only an entry for an administrator may carry it. The mask limits named and group entries.
    std::uint16_t mask = 0x07;
    for (const auto& entry : acl) {
        if (entry.tag == kMask) {
            mask = entry.permissions;
        }
    }
    for (const auto& entry : acl) {
        const bool write = (entry.permissions & kWrite) != 0;
        switch (entry.tag) {
            case kUserObject:
                break;
            case kUser:
                if (!isAdministrator(entry.id) && write && (mask & kWrite) != 0) {
                    return DirectoryProtection::NotProtected;
                }
                break;
            case kGroupObject:
            case kGroup:
                if (write && (mask & kWrite) != 0) {
                    return DirectoryProtection::NotProtected;
                }
                break;
            case kOther:
                if (write) {
                    return DirectoryProtection::NotProtected;
                }
                break;
            case kMask:
                break;
            default:
                return DirectoryProtection::Unreadable;
        }
    }
    return DirectoryProtection::Protected;
}

}  // namespace

DirectoryProtection directoryProtection(const std::filesystem::path& directory) {
    const int fd = open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        return DirectoryProtection::Unreadable;
    }
    const DirectoryProtection protection = protectionOfDescriptor(fd);
    close(fd);
    return protection;
}

DirectoryProtection fileProtection(const OpenFile& file) {
    return file.isOpen() ? protectionOfDescriptor(descriptorOf(file.native()))
                         : DirectoryProtection::Unreadable;
}

}  // namespace installer::platform
