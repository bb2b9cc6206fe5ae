#include "platform/layered_window.h"

#include <gdk/gdk.h>

namespace installer::platform {

// X11 has no layered windows: the main window paints its surface in its own paint handler and
// each control shows its part of the surface as its image, so there is nothing to push here.

bool displayBlendsWindows() {
    GdkScreen* screen = gdk_screen_get_default();
    return screen != nullptr && gdk_screen_is_composited(screen) != FALSE;
}

bool makeLayered(wxWindow& window) {
    return window.GetHandle() != nullptr;
}

bool makeLayeredOpaque(wxWindow& window) {
    return window.GetHandle() != nullptr;
}

bool pushLayeredBitmap(wxWindow& window, const wxBitmap& bitmap) {
    return window.GetHandle() != nullptr && bitmap.IsOk();
}

}  // namespace installer::platform
