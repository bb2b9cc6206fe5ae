#pragma once

#include <filesystem>

#include "app/build_configuration.h"
#include "download/download_config.h"
#include "foundation/product_identity.h"
#include "install/windows_backend.h"
#include "preflight/host_platform.h"
#include "preflight/preflight_config.h"

namespace installer {

// The configuration records the services are built with, all taken from the executable's build
// configuration. Pure functions of their arguments.

// Feed, test mode, version, product, channel and timeout from the build; platform and cache
// root as probed and chosen at start-up.
PreflightConfig makePreflightConfig(const BuildConfiguration& build, const HostPlatform& platform,
                                    const std::filesystem::path& cacheDirectory);

DownloadConfig makeDownloadConfig(const BuildConfiguration& build);

// Built once for instance discovery and once, equal, for the install backend.
ProductIdentity makeProductIdentity(const BuildConfiguration& build);

// The install backend's settings: the build's extra trusted root certificates (none in the
// production build) for every signature check of the install stage, default launch timing.
WindowsBackendSettings makeWindowsBackendSettings(const BuildConfiguration& build);

}  // namespace installer
