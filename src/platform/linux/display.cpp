/*
 * Finds out whether a graphical display can be reached. The constructor first opens the X11
 * display that DISPLAY names, and tries the Wayland socket only when that gives no connection. An
 * X11 connection stays open for the life of the probe and is closed by its destructor, while the
 * Wayland socket is closed at once and leaves only a yes or no.
 */
#include "platform/display.h"

#include <X11/Xlib.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>

namespace installer::platform {

namespace {

Display* openX11Display() {
    const char* name = std::getenv("DISPLAY");
    if (name == nullptr || *name == '\0') {
        return nullptr;
    }
    return XOpenDisplay(name);
}

bool waylandCompositorAnswers() {
    const char* name = std::getenv("WAYLAND_DISPLAY");
    if (name == nullptr || *name == '\0') {
        return false;
    }
    std::string path = name;
    if (path.front() != '/') {
        const char* runtime = std::getenv("XDG_RUNTIME_DIR");
        if (runtime == nullptr || *runtime == '\0') {
            return false;
        }
        // A relative name lies under the runtime directory: "wayland-0" with "/run/user/1000"
        // becomes "/run/user/1000/wayland-0".
        path = std::string(runtime) + "/" + path;
    }
    sockaddr_un address{};
    // A path as long as sun_path is refused too, because the copy below also writes the
    // terminating zero.
    if (path.size() >= sizeof(address.sun_path)) {
        return false;
    }
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    const int socketFd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (socketFd < 0) {
        return false;
    }
    const bool connected =
        connect(socketFd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) == 0;
    close(socketFd);
    return connected;
}

}  // namespace

struct DisplayProbe::Connection {
    Display* x11 = nullptr;
};

DisplayProbe::DisplayProbe() : connection_(std::make_unique<Connection>()) {
    connection_->x11 = openX11Display();
    available_ = connection_->x11 != nullptr || waylandCompositorAnswers();
}

DisplayProbe::~DisplayProbe() {
    if (connection_->x11 != nullptr) {
        XCloseDisplay(connection_->x11);
    }
}

}  // namespace installer::platform
