#pragma once

#include <wx/panel.h>

namespace installer {

// The panel that covers the main window's client area and parents every control. It always
// accepts the keyboard focus and keeps it itself (it never hands it on to a child), so the
// window's keyboard handling works when no control is focused. GUI thread.
class FocusPanel : public wxPanel {
  public:
    FocusPanel(wxWindow* parent, const wxSize& size);
    ~FocusPanel() override;

    bool AcceptsFocus() const override { return true; }
    void SetFocus() override;
    // The toolkit withdraws a panel's own focusability once it has children; this one keeps it.
    void SetCanFocus(bool canFocus) override;
};

}  // namespace installer
