/*
 * Skips a window by returning true; the first match sets found and ends the enumeration.
 */
#include "install/application_window.h"

namespace installer {

bool isApplicationWindow(const platform::TopLevelWindow& window, WindowProbe& probe) {
    if (window.processId != probe.processId || !window.visible || window.owned) {
        return true;
    }
    probe.found = true;
    return false;
}

}  // namespace installer
