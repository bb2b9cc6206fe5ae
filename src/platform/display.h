#pragma once

#include <memory>

// Whether a graphical display can be opened. Windows always has one for an interactive user; a
// Linux host may have none (no DISPLAY or WAYLAND_DISPLAY, or the server does not answer), and
// then the toolkit cannot start. Asked before the toolkit starts, so that start-up can still
// run its display-free checks and report on standard error.
namespace installer::platform {

// Probes the display on construction and, when one answers, keeps the connection open for its
// own lifetime. Hold it until the toolkit has connected: an X server whose only client
// disconnects resets itself (a fresh virtual server does exactly that), and a toolkit
// connecting during the reset is refused. Construction blocks only for the connection attempt;
// never raises. GUI thread.
class DisplayProbe {
  public:
    DisplayProbe();
    ~DisplayProbe();
    DisplayProbe(const DisplayProbe&) = delete;
    DisplayProbe& operator=(const DisplayProbe&) = delete;

    // True when an X display or a Wayland compositor accepted a connection.
    bool available() const { return available_; }

  private:
    struct Connection;
    std::unique_ptr<Connection> connection_;
    bool available_ = false;
};

}  // namespace installer::platform
