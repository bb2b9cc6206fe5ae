#pragma once

// Whether a graphical display can be opened. Windows always has one for an interactive user; a
// Linux host may have none (no DISPLAY or WAYLAND_DISPLAY, or the server does not answer), and
// then the toolkit cannot start. Asked before the toolkit starts, so that start-up can still
// run its display-free checks and report on standard error.
namespace installer::platform {

// True when an X display or a Wayland compositor accepts a connection. Blocks only for the
// connection attempt. Never raises.
bool graphicalDisplayAvailable();

}  // namespace installer::platform
