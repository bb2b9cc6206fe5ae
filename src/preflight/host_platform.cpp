#include "preflight/host_platform.h"

#include "foundation/preflight_error.h"
#include "platform/host_system.h"
#include "preflight/preflight_failures.h"

namespace installer {

namespace {

using namespace preflight_failures;

}  // namespace

HostPlatform probeHostPlatform() {
    const auto version = platform::windowsVersion();
    if (!version) {
        throw versionUnreadable();
    }
    // An ARM64 machine is refused even though it could emulate x64.
    if (platform::nativeArchitecture() != platform::MachineArchitecture::Amd64) {
        throw architectureUnsupported();
    }
    return {"windows", "x64",
            std::to_string(version->major) + "." + std::to_string(version->minor) + "." +
                std::to_string(version->build)};
}

}  // namespace installer
