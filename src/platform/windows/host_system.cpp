// The machine's version from the kernel (RtlGetVersion is not subject to the compatibility
// shims that make GetVersionEx lie) and its native architecture from IsWow64Process2, or from
// GetNativeSystemInfo where that call does not exist yet.
#include "platform/host_system.h"

#include <windows.h>

namespace installer::platform {

namespace {

template <typename Function>
Function systemFunction(const wchar_t* module, const char* name) {
    const HMODULE loaded = GetModuleHandleW(module);
    if (loaded == nullptr) {
        return nullptr;
    }
    // The address is of the function's own type; the cast through void(*)() keeps the compiler
    // from warning about a cast between incompatible function types.
    return reinterpret_cast<Function>(reinterpret_cast<void (*)()>(GetProcAddress(loaded, name)));
}

}  // namespace

std::optional<WindowsVersion> windowsVersion() {
    using RtlGetVersionFunction = LONG(WINAPI*)(OSVERSIONINFOW*);
    const auto getVersion = systemFunction<RtlGetVersionFunction>(L"ntdll.dll", "RtlGetVersion");
    OSVERSIONINFOW info{};
    info.dwOSVersionInfoSize = sizeof info;
    if (getVersion == nullptr || getVersion(&info) != 0) {
        return std::nullopt;
    }
    return WindowsVersion{info.dwMajorVersion, info.dwMinorVersion, info.dwBuildNumber};
}

MachineArchitecture nativeArchitecture() {
    using IsWow64Process2Function = BOOL(WINAPI*)(HANDLE, USHORT*, USHORT*);
    const auto isWow64Process2 =
        systemFunction<IsWow64Process2Function>(L"kernel32.dll", "IsWow64Process2");
    USHORT processMachine = 0;
    USHORT nativeMachine = 0;
    if (isWow64Process2 != nullptr &&
        isWow64Process2(GetCurrentProcess(), &processMachine, &nativeMachine)) {
        switch (nativeMachine) {
            case IMAGE_FILE_MACHINE_AMD64:
                return MachineArchitecture::Amd64;
            case IMAGE_FILE_MACHINE_I386:
                return MachineArchitecture::X86;
            case IMAGE_FILE_MACHINE_ARM64:
                return MachineArchitecture::Arm64;
            default:
                return MachineArchitecture::Unknown;
        }
    }
    SYSTEM_INFO system{};
    GetNativeSystemInfo(&system);
    switch (system.wProcessorArchitecture) {
        case PROCESSOR_ARCHITECTURE_AMD64:
            return MachineArchitecture::Amd64;
        case PROCESSOR_ARCHITECTURE_INTEL:
            return MachineArchitecture::X86;
        case PROCESSOR_ARCHITECTURE_ARM64:
            return MachineArchitecture::Arm64;
        default:
            return MachineArchitecture::Unknown;
    }
}

}  // namespace installer::platform
