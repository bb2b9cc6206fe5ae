#include "platform/layered_window.h"

#include <windows.h>

namespace installer::platform {

namespace {

HWND windowHandle(const wxWindow& window) {
    return static_cast<HWND>(window.GetHandle());
}

bool isLayered(HWND window) {
    return (GetWindowLongPtrW(window, GWL_EXSTYLE) & WS_EX_LAYERED) != 0;
}

}  // namespace

bool displayBlendsWindows() {
    // Every supported Windows composites layered windows with per-pixel alpha.
    return true;
}

bool makeLayered(wxWindow& window) {
    const HWND handle = windowHandle(window);
    if (handle == nullptr) {
        return false;
    }
    if (!isLayered(handle)) {
        const LONG_PTR style = GetWindowLongPtrW(handle, GWL_EXSTYLE);
        SetWindowLongPtrW(handle, GWL_EXSTYLE, style | WS_EX_LAYERED);
    }
    return isLayered(handle);
}

bool makeLayeredOpaque(wxWindow& window) {
    const HWND handle = windowHandle(window);
    return handle != nullptr && isLayered(handle) &&
           SetLayeredWindowAttributes(handle, 0, 255, LWA_ALPHA) != FALSE;
}

bool pushLayeredBitmap(wxWindow& window, const wxBitmap& bitmap) {
    const HWND handle = windowHandle(window);
    if (handle == nullptr || !isLayered(handle) || !bitmap.IsOk() || bitmap.GetDepth() != 32) {
        return false;
    }
    const HDC screen = GetDC(nullptr);
    if (screen == nullptr) {
        return false;
    }
    const HDC memory = CreateCompatibleDC(screen);
    bool pushed = false;
    if (memory != nullptr) {
        // The bitmap is a 32-bit DIB section with premultiplied alpha, which is exactly what a
        // layered window blends. It cannot be selected while a memory DC of the toolkit holds it.
        const HGDIOBJ previous = SelectObject(memory, static_cast<HBITMAP>(bitmap.GetHBITMAP()));
        if (previous != nullptr && previous != HGDI_ERROR) {
            SIZE size{bitmap.GetWidth(), bitmap.GetHeight()};
            POINT source{0, 0};
            BLENDFUNCTION blend{};
            blend.BlendOp = AC_SRC_OVER;
            blend.SourceConstantAlpha = 255;
            blend.AlphaFormat = AC_SRC_ALPHA;
            // No destination point: the window stays where it is; its size becomes the bitmap's.
            pushed = UpdateLayeredWindow(handle, screen, nullptr, &size, memory, &source, 0, &blend,
                                         ULW_ALPHA) != FALSE;
            SelectObject(memory, previous);
        }
        DeleteDC(memory);
    }
    ReleaseDC(nullptr, screen);
    return pushed;
}

}  // namespace installer::platform
