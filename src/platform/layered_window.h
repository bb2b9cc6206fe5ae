#pragma once

#include <wx/bitmap.h>
#include <wx/window.h>

// Per-pixel transparent windows whose content is a 32-bit bitmap pushed from outside, rather
// than painted on request. GUI thread; nothing blocks.
//
// On Windows these are layered windows updated with UpdateLayeredWindow. Other hosts have no
// such window: there the window paints the same bitmap itself when asked to (transparent where
// the display composites, shaped otherwise), so these calls only report success.
namespace installer::platform {

// True when the display blends windows with per-pixel alpha, so a window may have transparent
// parts; false means an opaque window that can only be cut to a shape. Windows: always true.
bool displayBlendsWindows();

// Turns `window` into a layered window and checks that it is one. False on failure.
bool makeLayered(wxWindow& window);

// Makes a layered `window` fully opaque with a constant alpha of 255. False on failure.
bool makeLayeredOpaque(wxWindow& window);

// Replaces the content of a layered `window` with `bitmap` (32 bits, alpha premultiplied), at
// the window's current position. False on failure.
bool pushLayeredBitmap(wxWindow& window, const wxBitmap& bitmap);

}  // namespace installer::platform
