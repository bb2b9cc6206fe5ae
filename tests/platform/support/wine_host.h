#pragma once

#ifdef _WIN32
#include <windows.h>
#endif

namespace installer::test_support {

// True when the Windows program runs under Wine: ntdll then exports wine_get_version. Cases where
// Wine does not do what Windows does skip with the reason when this is true. Always false in the
// Linux build, which talks to Wine on purpose.
inline bool runningUnderWine() {
#ifdef _WIN32
    const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    return ntdll != nullptr && GetProcAddress(ntdll, "wine_get_version") != nullptr;
#else
    return false;
#endif
}

}  // namespace installer::test_support
