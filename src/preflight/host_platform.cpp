#include "preflight/host_platform.h"

#include "foundation/preflight_error.h"
#include "platform/host_system.h"

namespace installer {

namespace {

// Every failure the platform probe raises.
PreflightError versionUnreadable() {
    return {"platform-unsupported", "无法读取 Windows 版本。", false};
}
PreflightError architectureUnsupported() {
    return {"platform-unsupported",
            "当前系统架构不受支持。请选择运行 64 位 Windows 的 Intel 或 AMD 电脑。", false};
}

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
