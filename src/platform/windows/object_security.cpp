/*
 * Reads the owner and access list of a file or directory and tells whether a SID is one of a few
 * privileged accounts or the current user. Both readers get one descriptor from the system, and
 * owner and list are pointers into it, so they stay valid only while the ObjectSecurity that frees
 * it lives. The account tests answer false for a null SID.
 */
#include "platform/windows/object_security.h"

#include <aclapi.h>

#include <array>
#include <vector>

namespace installer::platform::windows_host {

namespace {

bool isWellKnown(PSID sid, WELL_KNOWN_SID_TYPE type) {
    return sid != nullptr && IsValidSid(sid) && IsWellKnownSid(sid, type);
}

}  // namespace

std::vector<unsigned char> currentUserSid() {
    HANDLE token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) {
        return {};
    }
    // The system writes TOKEN_USER followed by the SID it points to. A SID takes at most 68 bytes,
    // so with the 16-byte structure of a 64-bit build 84 bytes are enough.
    std::array<unsigned char, 256> buffer{};
    DWORD size = 0;
    const bool read = GetTokenInformation(token, TokenUser, buffer.data(),
                                          static_cast<DWORD>(buffer.size()), &size) != 0;
    CloseHandle(token);
    if (!read) {
        return {};
    }
    const PSID sid = reinterpret_cast<TOKEN_USER*>(buffer.data())->User.Sid;
    const auto* bytes = static_cast<const unsigned char*>(sid);
    // The SID lies inside the local buffer, so its bytes are copied out before the function
    // returns.
    return std::vector<unsigned char>(bytes, bytes + GetLengthSid(sid));
}

std::optional<ObjectSecurity> ObjectSecurity::ofHandle(HANDLE handle) {
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    PSID owner = nullptr;
    PACL accessList = nullptr;
    if (GetSecurityInfo(handle, SE_FILE_OBJECT,
                        OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION, &owner, nullptr,
                        &accessList, nullptr, &descriptor) != ERROR_SUCCESS) {
        return std::nullopt;
    }
    return ObjectSecurity(descriptor, owner, accessList);
}

std::optional<ObjectSecurity> ObjectSecurity::ofPath(const std::filesystem::path& path) {
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    PSID owner = nullptr;
    PACL accessList = nullptr;
    if (GetNamedSecurityInfoW(path.c_str(), SE_FILE_OBJECT,
                              OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION, &owner,
                              nullptr, &accessList, nullptr, &descriptor) != ERROR_SUCCESS) {
        return std::nullopt;
    }
    return ObjectSecurity(descriptor, owner, accessList);
}

ObjectSecurity::ObjectSecurity(ObjectSecurity&& other) noexcept
    : descriptor_(other.descriptor_), owner_(other.owner_), accessList_(other.accessList_) {
    // The destructor frees only a non-null descriptor, so clearing this one leaves a single owner
    // and prevents a second LocalFree.
    other.descriptor_ = nullptr;
}

ObjectSecurity::~ObjectSecurity() {
    if (descriptor_ != nullptr) {
        LocalFree(descriptor_);
    }
}

bool isAdministrators(PSID sid) {
    return isWellKnown(sid, WinBuiltinAdministratorsSid);
}

bool isLocalSystem(PSID sid) {
    return isWellKnown(sid, WinLocalSystemSid);
}

bool isTrustedInstaller(PSID sid) {
    // NT SERVICE\TrustedInstaller: S-1-5-80-956008885-3418522649-1831038044-1853292631-2271478464.
    static const std::array<DWORD, 6> kAuthorities = {80,         956008885,  3418522649,
                                                      1831038044, 1853292631, 2271478464};
    // The count is checked before the loop over the sub-authorities, since GetSidSubAuthority is
    // undefined for an index past the last one.
    if (sid == nullptr || !IsValidSid(sid) || *GetSidSubAuthorityCount(sid) != 6) {
        return false;
    }
    const SID_IDENTIFIER_AUTHORITY* authority = GetSidIdentifierAuthority(sid);
    const SID_IDENTIFIER_AUTHORITY nt = SECURITY_NT_AUTHORITY;
    for (int index = 0; index < 6; ++index) {
        if (authority->Value[index] != nt.Value[index]) {
            return false;
        }
    }
    for (DWORD index = 0; index < 6; ++index) {
        if (*GetSidSubAuthority(sid, index) != kAuthorities[index]) {
            return false;
        }
    }
    return true;
}

bool isCurrentUser(PSID sid) {
    // Read once, on the first call; a failed read is kept as empty, so every later call also
    // answers false.
    static const std::vector<unsigned char> user = currentUserSid();
    return sid != nullptr && IsValidSid(sid) && !user.empty() &&
           EqualSid(sid, const_cast<unsigned char*>(user.data()));
}

}  // namespace installer::platform::windows_host
