#pragma once

// How the toolkit starts on the desktop: the settings store its own dialogs use, and whether it
// touches OpenGL. Call once at the start of main, before the toolkit starts and before any
// thread does; they change the process environment. Never raise.
namespace installer::platform {

// Windows: nothing. Linux host: when no session bus can be reached (DBUS_SESSION_BUS_ADDRESS
// empty or unset and no socket at $XDG_RUNTIME_DIR/bus) and the user has not chosen a store
// (GSETTINGS_BACKEND unset), sets GSETTINGS_BACKEND=memory for this process. The default store
// (dconf) writes through the session bus; without one, each setting the folder chooser saves
// prints a "dconf-WARNING" on standard error that the user can do nothing about. The memory
// store keeps such settings for this run only, which is all a one-shot installer needs.
void quietDesktopSettingsWithoutSessionBus();

// Keeps the toolkit from initialising OpenGL when it connects to the display: the window draws
// with the processor only, but GTK probes the OpenGL visuals of a display on which it is the
// first GTK program, which loads Mesa and its LLVM (some 50 MB of resident memory, more than a
// bare window of the toolkit takes in all). Windows: nothing. Linux host: sets GDK_GL=disable
// unless the user has set GDK_GL. Programs the installer starts inherit it; it concerns only
// GTK's own OpenGL drawing, which neither Wine nor the product uses.
void keepToolkitOffOpenGl();

}  // namespace installer::platform
