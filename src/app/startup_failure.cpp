/*
 * Reports a start-up failure on standard error first and then, if asked, in a modal box, so the
 * text is out before the box blocks.
 */
#include "app/startup_failure.h"

#include <wx/msgdlg.h>

#include <cstdio>

#include "ui/dialog_buttons.h"

namespace installer {

bool reportStartupFailure(const wxString& message, bool showDialog) {
    // Held in a local because data() points into this buffer; length() counts UTF-8 bytes, not
    // characters.
    const wxScopedCharBuffer text = message.utf8_str();
    std::fwrite(text.data(), 1, text.length(), stderr);
    std::fputc('\n', stderr);
    std::fflush(stderr);
    if (showDialog) {
        wxMessageDialog dialog(nullptr, message, wxString::FromUTF8("Vantrell安装器"),
                               wxOK | wxICON_ERROR | wxCENTRE);
        // Chinese whatever the system's language, as the rest of the interface.
        dialog.SetOKLabel(wxString(kOkLabel));
        dialog.ShowModal();
    }
    return false;
}

}  // namespace installer
