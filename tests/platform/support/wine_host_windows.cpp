#include <windows.h>

#include "platform/support/wine_host.h"

namespace installer::test_support {

// Wine's ntdll exports wine_get_version; Windows' does not.
bool runsOnWine() {
    const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    return ntdll != nullptr && GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

}  // namespace installer::test_support
