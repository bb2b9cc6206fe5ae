#pragma once

#include <cstdint>

// Whether a process shows a window to the user. Windows: EnumWindows, GetWindowThreadProcessId,
// IsWindowVisible, GetWindow(GW_OWNER). Linux: X11, walking the window tree from the root; a
// window counts when its _NET_WM_PID is the process id, it is viewable, not override-redirect and
// has no WM_TRANSIENT_FOR (which leaves out Wine's unmapped 1x1 "Default IME" window). Without a
// display no window is found. Any thread; one enumeration per call, does not wait.
namespace installer::platform {

// True when the process has at least one visible top-level window that has no owner: a hidden
// main window or a visible owned dialog does not count.
bool hasVisibleTopLevelWindow(std::uint32_t processId);

}  // namespace installer::platform
