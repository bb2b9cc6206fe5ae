#include "app/choice_dialog.h"

#include <algorithm>

#include <wx/choicdlg.h>
#include <wx/listbox.h>
#include <wx/sizer.h>

#include "ui/dialog_buttons.h"

namespace installer {

namespace {

// wxGetSingleChoiceIndex ignores the list size it is given, and on GTK the list then gets the
// height of about two and a half rows: the last choice is cut off, and the squeezed list's
// scroll bar makes GTK complain on standard error. The list is also never narrower than its
// longest choice, so that no horizontal scroll bar takes room from the rows.
class SizedChoiceDialog : public wxSingleChoiceDialog {
  public:
    SizedChoiceDialog(wxWindow* parent, const wxString& message, const wxString& caption,
                      const wxArrayString& choices)
        : wxSingleChoiceDialog(parent, message, caption, choices) {
        labelStandardButtons(*this);
        const wxSize best = m_listbox->GetBestSize();
        m_listbox->SetMinSize(
            wxSize(std::max(FromDIP(kListWidth), best.x), std::max(FromDIP(kListHeight), best.y)));
        GetSizer()->SetSizeHints(this);
        Fit();
        Centre(wxBOTH);
        SetSelection(0);
    }

  private:
    static constexpr int kListWidth = 200;
    static constexpr int kListHeight = 150;
};

}  // namespace

int chooseOneWithDialog(wxWindow* parent, const std::wstring& message, const std::wstring& caption,
                        const std::vector<std::wstring>& choices) {
    wxArrayString items;
    for (const auto& choice : choices) {
        items.Add(wxString(choice));
    }
    SizedChoiceDialog dialog(parent, wxString(message), wxString(caption), items);
    return dialog.ShowModal() == wxID_OK ? dialog.GetSelection() : -1;
}

}  // namespace installer
