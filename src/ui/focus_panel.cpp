#include "ui/focus_panel.h"

namespace installer {

FocusPanel::FocusPanel(wxWindow* parent, const wxSize& size) {
    // The style must be chosen before the native window exists. The panel paints every pixel
    // itself and never has a transparent background of its own: the frame's is transparent where
    // the display composites, and the panel's painting lands in the frame's surface, alpha and
    // all. A transparent child window is a composited child on GTK (a native window of its own
    // whose every paint reports damage to the toolkit, which then repaints it): it painted 60
    // times a second while nothing changed.
    SetBackgroundStyle(wxBG_STYLE_PAINT);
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
