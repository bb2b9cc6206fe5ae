#include "ui/focus_panel.h"

namespace installer {

FocusPanel::FocusPanel(wxWindow* parent, const wxSize& size, bool transparentBackground) {
    // The style must be chosen before the native window exists.
    SetBackgroundStyle(transparentBackground ? wxBG_STYLE_TRANSPARENT : wxBG_STYLE_PAINT);
    Create(parent, wxID_ANY, wxPoint(0, 0), size, wxTAB_TRAVERSAL | wxBORDER_NONE, "panel");
}

FocusPanel::~FocusPanel() = default;

void FocusPanel::SetFocus() {
    // A panel normally passes the focus to its first child; this one keeps it.
    SetFocusIgnoringChildren();
}

void FocusPanel::SetCanFocus(bool) {
    wxPanel::SetCanFocus(true);
}

}  // namespace installer
