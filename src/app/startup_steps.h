#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include <wx/app.h>

#include "app/build_configuration.h"
#include "app/startup_location.h"
#include "download/download_config.h"
#include "foundation/product_identity.h"
#include "preflight/host_platform.h"
#include "preflight/preflight_config.h"

namespace installer {

// The steps of start-up that need no window, shared by the windowed start-up (InstallerApp) and
// the display-free one that a Linux host without a display runs. All run on the GUI thread
// before any service exists.

// Routes toolkit log messages to standard error (the previous log target is deleted) and sets
// the application and vendor names; the application name places the per-user data directory
// (the local application-data folder followed by "VantrellInstaller").
void prepareApplicationObject(wxAppConsole& app, const BuildConfiguration& build);

// The install directory to offer, as Windows text: the default install location, or an
// installed instance of the product (asking with ask when there are several), moved on to a
// usable sibling (" (2)", ...) when it holds foreign content. Empty optional when the user
// cancelled the choice. Throws std::runtime_error "无法取得系统安装目录" when the
// program-files folder is unknown, and whatever instance discovery or ask throws.
std::optional<std::wstring> decideInstallLocation(const ProductIdentity& identity,
                                                  const InstanceChooser& ask);

// The download cache root for this run: the one remembered in the cache-location file, else the
// default root in the per-user data directory.
std::filesystem::path startupCacheDirectory();

// The configuration records of the three services.
struct ServiceConfigurations {
    PreflightConfig preflight;
    DownloadConfig download;
    ProductIdentity identity;
};

// Builds the records from the build configuration and the probed platform.
ServiceConfigurations buildServiceConfigurations(const BuildConfiguration& build,
                                                 const HostPlatform& platform);

}  // namespace installer
