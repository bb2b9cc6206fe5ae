/*
 * Lets a directory through only when it passes the member check and the platform reports it as
 * protected; any other outcome raises.
 */
#include "install/protected_directory_check.h"

#include "install/install_failures.h"
#include "install/package_contract.h"
#include "platform/protected_directory.h"

namespace installer {

void checkProtectedDirectory(const std::filesystem::path& directory) {
    checkInstallMember(directory, false);
    switch (platform::directoryProtection(directory)) {
        case platform::DirectoryProtection::Protected:
            return;
        case platform::DirectoryProtection::NotProtected:
            throw install_failures::directoryNotProtected();
        case platform::DirectoryProtection::Unreadable:
            break;
    }
    // Unreadable protection is refused as well, with its own error, and so is a value the switch
    // does not list.
    throw install_failures::permissionUnreadable();
}

}  // namespace installer
