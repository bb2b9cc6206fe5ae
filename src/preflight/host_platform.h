#pragma once

#include <string>

namespace installer {

// The machine the product is installed onto, probed once at start-up.
struct HostPlatform {
    std::string os;          // "windows"
    std::string arch;        // "x64"
    std::string os_version;  // major.minor.build, e.g. "10.0.19045"
};

// Reads the system version, then the native architecture (platform/host_system.h); on Linux both
// come from the Wine prefix, and a missing prefix or system.reg is an unreadable version.
// Returns {"windows", "x64", "major.minor.build"}; the version is not judged here (the manifest's
// minimum decides whether it is too old).
// Raises "platform-unsupported", not retryable: "无法读取 Windows 版本。" when the version cannot
// be read; "当前系统架构不受支持。请选择运行 64 位 Windows 的 Intel 或 AMD 电脑。" when the machine
// is not AMD64 (ARM64 and 32-bit Windows included).
// GUI thread at start-up; does not block beyond reading the system's own records.
HostPlatform probeHostPlatform();

}  // namespace installer
