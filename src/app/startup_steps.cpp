#include "app/startup_steps.h"

#include <wx/log.h>
#include <wx/stdpaths.h>

#include <system_error>
#include <vector>

#include "app/startup_configuration.h"

namespace installer {

void prepareApplicationObject(wxAppConsole& app, const BuildConfiguration& build) {
    delete wxLog::SetActiveTarget(new wxLogStderr());
    app.SetAppName(wxString::FromUTF8(build.applicationName));
    app.SetVendorName(wxString::FromUTF8(build.vendorName));
    // The per-user data directory is the local application-data folder followed by the
    // application name; on a Unix host that is $XDG_DATA_HOME (~/.local/share)/VantrellInstaller.
    wxStandardPaths::Get().SetFileLayout(wxStandardPaths::FileLayout_XDG);
}

std::optional<std::wstring> decideInstallLocation(const ProductIdentity& identity,
                                                  const InstanceChooser& ask) {
    const std::wstring defaultDirectory = defaultInstallLocation();
    // Installed instances of the product come from instance discovery with this identity; until
    // it is part of the program no instance is known and the default directory stands.
    static_cast<void>(identity);
    const std::vector<std::wstring> instances;
    // The chosen directory becomes the install location through resolveInstallLocation (with
    // sameAsCurrent false) once the existing-install rules are part of the program.
    return chooseInstallDirectory(instances, defaultDirectory, ask);
}

std::filesystem::path startupCacheDirectory() {
    // The remembered cache location (installer-cache-location.txt) is consulted here once its
    // reader is part of the program; until then the default cache root is used.
    const std::string utf8 = wxStandardPaths::Get().GetUserLocalDataDir().utf8_string();
    const std::filesystem::path dataDirectory(std::u8string(utf8.begin(), utf8.end()));
    const std::filesystem::path cacheDirectory = dataDirectory / "installer-cache";
    std::error_code error;
    const std::filesystem::path canonical =
        std::filesystem::weakly_canonical(cacheDirectory, error);
    return !error && canonical.is_absolute() ? canonical : cacheDirectory;
}

ServiceConfigurations buildServiceConfigurations(const BuildConfiguration& build,
                                                 const HostPlatform& platform) {
    return ServiceConfigurations{makePreflightConfig(build, platform, startupCacheDirectory()),
                                 makeDownloadConfig(build), makeProductIdentity(build)};
}

}  // namespace installer
