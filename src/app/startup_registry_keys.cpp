#include "app/startup_registry_keys.h"

#include <string>

namespace installer {

std::vector<platform::RegistryKeyOfInterest> startupRegistryKeys(std::string_view productId) {
    using platform::RegistryRoot;
    const std::wstring product(productId.begin(), productId.end());  // ASCII identifier
    return {
        // Windows version (CurrentBuildNumber ...) and the system root.
        {RegistryRoot::LocalMachine, L"Software\\Microsoft\\Windows NT\\CurrentVersion", 0},
        // ProgramData.
        {RegistryRoot::LocalMachine,
         L"Software\\Microsoft\\Windows NT\\CurrentVersion\\ProfileList", 0},
        // ProgramFilesDir.
        {RegistryRoot::LocalMachine, L"Software\\Microsoft\\Windows\\CurrentVersion", 0},
        // Installed instances: every entry's InstallLocation.
        {RegistryRoot::LocalMachine, L"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall", 1},
        // The user's preferred location.
        {RegistryRoot::CurrentUser, L"Software\\" + product + L"\\Installer", 0},
    };
}

void keepOnlyStartupRegistryKeys(std::string_view productId) {
    platform::keepOnlyRegistryKeys(startupRegistryKeys(productId));
}

}  // namespace installer
