#pragma once

#include <string>

namespace installer {

// The machine the product is installed onto, probed once at start-up.
struct HostPlatform {
    std::string os;          // "windows"
    std::string arch;        // "x64"
    std::string os_version;  // major.minor.build, e.g. "10.0.19045"
};

// Reads the system version and native architecture.
// Raises "platform-unsupported" ("无法读取 Windows 版本。" or the architecture message).
// GUI thread at start-up; does not block beyond reading the system's own records.
HostPlatform probeHostPlatform();

}  // namespace installer
