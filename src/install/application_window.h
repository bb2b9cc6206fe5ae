#pragma once

#include <cstdint>

#include "platform/top_level_windows.h"

namespace installer {

// What the window enumeration looks for: a window of this process; found once one is seen.
struct WindowProbe {
    std::uint32_t processId = 0;
    bool found = false;
};

// The enumeration callback: only a visible, unowned top-level window of the probe's process
// counts (a hidden main window or a visible owned dialog does not). Sets found and returns
// false (stop) on such a window, else returns true (go on). Pure; any thread.
bool isApplicationWindow(const platform::TopLevelWindow& window, WindowProbe& probe);

}  // namespace installer
