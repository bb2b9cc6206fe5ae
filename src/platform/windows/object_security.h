#pragma once

#include <windows.h>

#include <filesystem>
#include <optional>
#include <vector>

// The owner and access list of a file or directory, and the accounts that count as the machine's
// administrators, for the protection and secure-path rules.
namespace installer::platform::windows_host {

class ObjectSecurity {
  public:
    // Read from an open handle (it needs READ_CONTROL) or by path (links followed).
    static std::optional<ObjectSecurity> ofHandle(HANDLE handle);
    static std::optional<ObjectSecurity> ofPath(const std::filesystem::path& path);

    ObjectSecurity(ObjectSecurity&& other) noexcept;
    ObjectSecurity& operator=(ObjectSecurity&&) = delete;
    ObjectSecurity(const ObjectSecurity&) = delete;
    ~ObjectSecurity();

    PSID owner() const { return owner_; }
    PACL accessList() const { return accessList_; }  // null: no list, everyone may do anything

  private:
    ObjectSecurity(PSECURITY_DESCRIPTOR descriptor, PSID owner, PACL accessList)
        : descriptor_(descriptor), owner_(owner), accessList_(accessList) {}
    PSECURITY_DESCRIPTOR descriptor_ = nullptr;
    PSID owner_ = nullptr;
    PACL accessList_ = nullptr;
};

// The built-in Administrators group, the local system, and the installer service account.
bool isAdministrators(PSID sid);
bool isLocalSystem(PSID sid);
bool isTrustedInstaller(PSID sid);
// The user this process runs as.
bool isCurrentUser(PSID sid);

// The SID of the user this process runs as, as its bytes; empty when the token cannot be read.
std::vector<unsigned char> currentUserSid();

}  // namespace installer::platform::windows_host
