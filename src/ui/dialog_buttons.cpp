/*
 * Looks up each standard button by its id; an id with no wxButton behind it is skipped without an
 * error.
 */
#include "ui/dialog_buttons.h"

#include <utility>

#include <wx/button.h>

namespace installer {

void labelStandardButtons(wxWindow& dialog) {
    for (const auto& [id, label] :
         {std::pair{wxID_OK, kOkLabel}, std::pair{wxID_CANCEL, kCancelLabel}}) {
        if (auto* button = dynamic_cast<wxButton*>(dialog.FindWindow(id))) {
            button->SetLabel(label);
        }
    }
}

}  // namespace installer
