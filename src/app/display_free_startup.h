#pragma once

#include "app/build_configuration.h"

namespace installer {

// Start-up on a host where no graphical display can be opened (a Linux host without DISPLAY or
// WAYLAND_DISPLAY). Starts the toolkit's non-graphical core only, then runs the start-up checks
// that need no window in their usual order: log target and names, HTTP backend, platform probe,
// default install location and configuration records. Each failure is reported on standard
// error only (no message box can open); when every check passes, the missing display is
// reported. Returns the start-up failure exit code in every case. Blocks until done.
int runDisplayFreeStartup(int argc, char** argv, const BuildConfiguration& build);

}  // namespace installer
