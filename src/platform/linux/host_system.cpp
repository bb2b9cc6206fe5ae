/*
 * Reports the Windows version and the machine architecture that the Wine prefix presents. The
 * version is read from registry values, with an older text value as the fallback for major and
 * minor. The architecture combines the kernel's machine name with the architecture recorded in the
 * prefix's system.reg, since an x86_64 host can carry a 32-bit or a 64-bit prefix.
 */
#include "platform/host_system.h"

#include <sys/utsname.h>

#include <string>
#include <string_view>

#include "platform/linux/machine_architecture.h"
#include "platform/linux/registry_file.h"
#include "platform/linux/wine_prefix.h"
#include "platform/registry.h"

namespace installer::platform {

namespace {

// Plain decimal digits that fit 32 bits; no sign, no spaces.
std::optional<std::uint32_t> decimalNumber(std::wstring_view text) {
    // UINT32_MAX has ten digits, so longer text is refused even if it only has leading zeros. Ten
    // digits cannot overflow the 64-bit sum, which leaves the range check to the end.
    if (text.empty() || text.size() > 10) {
        return std::nullopt;
    }
    std::uint64_t number = 0;
    for (const wchar_t c : text) {
        if (c < L'0' || c > L'9') {
            return std::nullopt;
        }
        number = number * 10 + static_cast<std::uint64_t>(c - L'0');
    }
    if (number > UINT32_MAX) {
        return std::nullopt;
    }
    return static_cast<std::uint32_t>(number);
}

}  // namespace

namespace linux_host {

// The prefix matters only on x86_64. ARM and 32-bit x86 hosts are decided by the machine name
// alone, and an unlisted name gives Unknown.
MachineArchitecture architectureOf(std::string_view unameMachine,
                                   std::optional<RegistryFile::Architecture> prefixArchitecture) {
    if (unameMachine == "aarch64" || unameMachine == "arm64") {
        return MachineArchitecture::Arm64;
    }
    if (unameMachine == "i386" || unameMachine == "i486" || unameMachine == "i586" ||
        unameMachine == "i686") {
        return MachineArchitecture::X86;
    }
    if (unameMachine != "x86_64" || !prefixArchitecture) {
        return MachineArchitecture::Unknown;
    }
    switch (*prefixArchitecture) {
        case RegistryFile::Architecture::Win64:
        // A registry file that names no architecture counts as 64-bit here, unlike a missing file,
        // which has already led to Unknown above.
        case RegistryFile::Architecture::Unspecified:
            return MachineArchitecture::Amd64;
        case RegistryFile::Architecture::Win32:
            return MachineArchitecture::X86;
        case RegistryFile::Architecture::Other:
            break;
    }
    return MachineArchitecture::Unknown;
}

}  // namespace linux_host

std::optional<WindowsVersion> windowsVersion() {
    const auto key = RegistryKey::open(RegistryRoot::LocalMachine,
                                       L"Software\\Microsoft\\Windows NT\\CurrentVersion");
    if (!key) {
        return std::nullopt;
    }
    const auto buildText = key->readString(L"CurrentBuildNumber");
    const auto build = buildText ? decimalNumber(buildText->text) : std::nullopt;
    // The build number is required for either form of the version, so nothing is returned without
    // it.
    if (!build) {
        return std::nullopt;
    }
    const auto major = key->readDword(L"CurrentMajorVersionNumber");
    const auto minor = key->readDword(L"CurrentMinorVersionNumber");
    // Both numbers must be present; if one is missing, the pair is taken from the text value
    // instead, so the two sources are never mixed.
    if (major && minor) {
        return WindowsVersion{*major, *minor, *build};
    }
    const auto versionText = key->readString(L"CurrentVersion");
    if (!versionText) {
        return std::nullopt;
    }
    const std::wstring_view text = versionText->text;
    const std::size_t dot = text.find(L'.');
    if (dot == std::wstring_view::npos) {
        return std::nullopt;
    }
    // "6.1" splits into 6 and 1. Text such as "6.1.2" is refused, because the part after the first
    // dot is then not all digits.
    const auto oldMajor = decimalNumber(text.substr(0, dot));
    const auto oldMinor = decimalNumber(text.substr(dot + 1));
    if (!oldMajor || !oldMinor) {
        return std::nullopt;
    }
    return WindowsVersion{*oldMajor, *oldMinor, *build};
}

MachineArchitecture nativeArchitecture() {
    utsname host{};
    if (uname(&host) != 0) {
        return MachineArchitecture::Unknown;
    }
    // Stays empty when there is no prefix or its system.reg cannot be had, which makes an x86_64
    // host Unknown.
    std::optional<linux_host::RegistryFile::Architecture> prefixArchitecture;
    if (const auto prefix = linux_host::winePrefixDirectory()) {
        if (const auto file = linux_host::sharedRegistryFile(*prefix / "system.reg")) {
            prefixArchitecture = file->architecture();
        }
    }
    return linux_host::architectureOf(host.machine, prefixArchitecture);
}

}  // namespace installer::platform
