#include "app/startup_steps.h"

#include <wx/log.h>
#include <wx/stdpaths.h>

#include <vector>

#include "app/cache_directory.h"
#include "app/startup_configuration.h"
#include "install/instance_discovery.h"
#include "preflight/install_location_resolution.h"

namespace installer {

void prepareApplicationObject(wxAppConsole& app, const BuildConfiguration& build) {
    delete wxLog::SetActiveTarget(new wxLogStderr());
    app.SetAppName(wxString::FromUTF8(build.applicationName));
    app.SetVendorName(wxString::FromUTF8(build.vendorName));
    // The per-user data directory is the local application-data folder followed by the
    // application name. On a Unix host the toolkit (3.2) keeps its user-local data directory in
    // the home directory (~/.VantrellInstaller) whatever the layout; the XDG layout places the
    // remaining user directories.
    wxStandardPaths::Get().SetFileLayout(wxStandardPaths::FileLayout_XDG);
}

std::optional<std::wstring> decideInstallLocation(const ProductIdentity& identity,
                                                  const InstanceChooser& ask) {
    const std::wstring defaultDirectory = defaultInstallLocation();
    const std::vector<std::wstring> instances = discoverInstances(identity.productId);
    const auto chosen = chooseInstallDirectory(instances, defaultDirectory, ask);
    if (!chosen) {
        return std::nullopt;
    }
    // A directory holding someone else's files is never offered; the nearest usable sibling is.
    return resolveInstallLocation(*chosen, identity.productId, false);
}

std::filesystem::path startupCacheDirectory() {
    return chooseCacheDirectory(cacheLocationFilePath(), defaultCacheDirectory());
}

ServiceConfigurations buildServiceConfigurations(const BuildConfiguration& build,
                                                 const HostPlatform& platform) {
    return ServiceConfigurations{makePreflightConfig(build, platform, startupCacheDirectory()),
                                 makeDownloadConfig(build), makeProductIdentity(build)};
}

}  // namespace installer
