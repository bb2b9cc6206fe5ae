// What a process shows, from the host's enumeration of top-level windows.
#include "platform/top_level_windows.h"

namespace installer::platform {

bool hasVisibleTopLevelWindow(std::uint32_t processId) {
    bool found = false;
    enumerateTopLevelWindows([&](const TopLevelWindow& window) {
        found = window.processId == processId && window.visible && !window.owned;
        return !found;
    });
    return found;
}

}  // namespace installer::platform
