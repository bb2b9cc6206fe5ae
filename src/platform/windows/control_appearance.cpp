// Flat native controls on Windows: the visual style, the frame and the focus rectangle taken
// off the control's window, so only what the program draws into it shows.
#include "platform/control_appearance.h"

#include <windows.h>

#include <uxtheme.h>

namespace installer::platform {

namespace {

HWND handleOf(wxWindow& window) {
    return static_cast<HWND>(window.GetHandle());
}

// No frame of either kind; the non-client area is recomputed at once.
void removeFrame(HWND window) {
    SetWindowLongPtrW(window, GWL_STYLE, GetWindowLongPtrW(window, GWL_STYLE) & ~WS_BORDER);
    SetWindowLongPtrW(window, GWL_EXSTYLE,
                      GetWindowLongPtrW(window, GWL_EXSTYLE) &
                          ~(WS_EX_CLIENTEDGE | WS_EX_STATICEDGE | WS_EX_WINDOWEDGE));
    SetWindowPos(window, nullptr, 0, 0, 0, 0,
                 SWP_FRAMECHANGED | SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

}  // namespace

void flattenImageButton(wxWindow& button) {
    const HWND window = handleOf(button);
    if (window == nullptr) {
        return;
    }
    // Without a visual style the button draws no hover or pressed look of its own.
    SetWindowTheme(window, L"", L"");
    removeFrame(window);
    SendMessageW(window, WM_CHANGEUISTATE, MAKEWPARAM(UIS_SET, UISF_HIDEFOCUS | UISF_HIDEACCEL), 0);
    button.SetMinSize(wxSize(0, 0));
}

void flattenTextEntry(wxWindow& entry) {
    const HWND window = handleOf(entry);
    if (window == nullptr) {
        return;
    }
    removeFrame(window);
    // No inner margins: the text starts at the control's left edge.
    SendMessageW(window, EM_SETMARGINS, EC_LEFTMARGIN | EC_RIGHTMARGIN, MAKELPARAM(0, 0));
    entry.SetMinSize(wxSize(0, 0));
}

double textDotsPerInch(wxWindow& control) {
    constexpr double kDefaultResolution = 96.0;
    const double scale = control.GetDPIScaleFactor();
    const int dpi = control.GetDPI().y;
    if (dpi <= 0 || scale <= 0) {
        return kDefaultResolution;
    }
    return dpi / scale;
}

}  // namespace installer::platform
