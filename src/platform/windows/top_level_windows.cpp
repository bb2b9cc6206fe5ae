#include "platform/top_level_windows.h"

#include <windows.h>

namespace installer::platform {

namespace {

BOOL CALLBACK visitWindow(HWND window, LPARAM context) {
    const auto& visit =
        *reinterpret_cast<const std::function<bool(const TopLevelWindow&)>*>(context);
    DWORD processId = 0;
    if (GetWindowThreadProcessId(window, &processId) == 0) {
        return TRUE;  // the window went away meanwhile
    }
    TopLevelWindow facts;
    facts.processId = processId;
    facts.visible = IsWindowVisible(window) != FALSE;
    facts.owned = GetWindow(window, GW_OWNER) != nullptr;
    return visit(facts) ? TRUE : FALSE;
}

}  // namespace

void enumerateTopLevelWindows(const std::function<bool(const TopLevelWindow&)>& visit) {
    // EnumWindows reports failure when the callback stops it too; either way it has ended.
    EnumWindows(visitWindow, reinterpret_cast<LPARAM>(&visit));
}

}  // namespace installer::platform
