#pragma once

#include <cstdint>
#include <functional>

// Whether a process shows a window to the user. Windows: EnumWindows, GetWindowThreadProcessId,
// IsWindowVisible, GetWindow(GW_OWNER). Linux: X11, walking the window tree from the root; a
// window is a top-level window of a process when its _NET_WM_PID is the process id; it is
// visible when it is viewable and not override-redirect, and owned when it has WM_TRANSIENT_FOR
// (which leaves out Wine's unmapped 1x1 "Default IME" window). Without a display no window is
// found. Any thread; one enumeration per call, does not wait.
namespace installer::platform {

// What the enumeration tells about one top-level window.
struct TopLevelWindow {
    std::uint32_t processId = 0;
    bool visible = false;
    bool owned = false;  // has an owner window (a dialog of another window)
};

// Calls visit for each top-level window until it returns false (stop).
void enumerateTopLevelWindows(const std::function<bool(const TopLevelWindow&)>& visit);

// True when the process has at least one visible top-level window that has no owner: a hidden
// main window or a visible owned dialog does not count.
bool hasVisibleTopLevelWindow(std::uint32_t processId);

}  // namespace installer::platform
