#pragma once

#include <cstdint>
#include <optional>

// The version and processor architecture of the Windows machine the product is installed onto.
// Windows: RtlGetVersion and IsWow64Process2 / GetNativeSystemInfo. Linux: the Wine prefix's
// registry (HKLM\Software\Microsoft\Windows NT\CurrentVersion) and uname. Any thread; reads the
// system's own records (on Linux one registry file per call), does not otherwise block.
namespace installer::platform {

struct WindowsVersion {
    std::uint32_t major = 0;
    std::uint32_t minor = 0;
    std::uint32_t build = 0;
};

// Linux: CurrentMajorVersionNumber and CurrentMinorVersionNumber (dwords) with
// CurrentBuildNumber (decimal text); without both dwords (Windows before 10), major and minor come
// from CurrentVersion ("6.1"). Empty optional when there is no prefix, no system.reg, or the
// values are missing or not plain decimal numbers.
std::optional<WindowsVersion> windowsVersion();

enum class MachineArchitecture { Amd64, X86, Arm64, Unknown };

// The machine's native architecture, not the one this process runs as. Linux: the uname machine
// (x86_64 is Amd64, aarch64 is Arm64, i386..i686 are X86); on an x86_64 host a prefix whose
// system.reg says "#arch=win32" is a 32-bit Windows (X86), one that names another architecture or
// cannot be read is Unknown (a file without the line is a 64-bit prefix, as Wine reads it).
MachineArchitecture nativeArchitecture();

}  // namespace installer::platform
