#include "ui/surface_button.h"

#include "platform/control_appearance.h"

namespace installer {

// On Windows the button is owner-drawn into an off-screen bitmap and copied with one transfer,
// and it answers the erase-background message itself, so it never flickers. This host has no
// owner drawing for buttons: the native button is stripped of every theme decoration instead
// (frame, padding, hover and focus looks), which leaves exactly its image on screen.

SurfaceButton::SurfaceButton(wxWindow* parent, int id, const wxString& label) {
    Create(parent, id, wxBitmapBundle(), wxDefaultPosition, wxDefaultSize,
           wxBORDER_NONE | wxBU_EXACTFIT | wxBU_NOTEXT, wxDefaultValidator, "button");
    platform::flattenImageButton(*this);
    SetName(label);
    SetToolTip(label);
}

SurfaceButton::~SurfaceButton() = default;

void SurfaceButton::showSurface(const wxBitmap& image, bool alsoDisabled) {
    SetBitmapLabel(image);
    SetBitmapPressed(image);
    if (alsoDisabled) {
        SetBitmapDisabled(image);
    }
    SetBitmapPosition(wxLEFT);
    Refresh(false);
}

}  // namespace installer
