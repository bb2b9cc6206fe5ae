#pragma once

#include <wx/bmpbuttn.h>

namespace installer {

// A real button of the main window that shows nothing of its own: its image is exactly the part
// of the window's composed surface under it. It exists for focus, keyboard, mouse and tooltip.
// Created without an image and without a border; its label becomes its window name and tooltip.
// GUI thread.
class SurfaceButton : public wxBitmapButton {
  public:
    SurfaceButton(wxWindow* parent, int id, const wxString& label);
    ~SurfaceButton() override;

    // Shows `image` (the surface under the button) in the normal and pressed states, and in the
    // disabled state too when `alsoDisabled`, placed at the left edge.
    void showSurface(const wxBitmap& image, bool alsoDisabled);
};

}  // namespace installer
