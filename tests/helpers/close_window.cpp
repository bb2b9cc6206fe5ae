// Asks a top-level window of the X display to close, the way a window manager's close button
// does: a WM_DELETE_WINDOW message of the WM_PROTOCOLS protocol.
// Usage: close_window <window id>   (as xwininfo prints it, for example 0x40000f)
// Exit status: 0 the request was sent, 1 no such window, 2 no display, 64 bad usage.
#include <X11/Xlib.h>

#include <cstdlib>
#include <cstring>

namespace {

bool windowGone = false;

int noteMissingWindow(Display*, XErrorEvent* error) {
    windowGone = error->error_code == BadWindow;
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        return 64;
    }
    char* end = nullptr;
    const unsigned long target = std::strtoul(argv[1], &end, 0);
    if (end == argv[1] || *end != '\0' || target == 0) {
        return 64;
    }
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) {
        return 2;
    }
    // A window whose program has just ended may still be listed; it is no error to the caller.
    XSetErrorHandler(noteMissingWindow);
    XEvent event;
    std::memset(&event, 0, sizeof event);
    event.xclient.type = ClientMessage;
    event.xclient.window = target;
    event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    XSendEvent(display, target, False, NoEventMask, &event);
    XSync(display, False);
    XCloseDisplay(display);
    return windowGone ? 1 : 0;
}
