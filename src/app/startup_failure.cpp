#include "app/startup_failure.h"

#include <wx/msgdlg.h>

#include <cstdio>

namespace installer {

bool reportStartupFailure(const wxString& message, bool showDialog) {
    const wxScopedCharBuffer text = message.utf8_str();
    std::fwrite(text.data(), 1, text.length(), stderr);
    std::fputc('\n', stderr);
    std::fflush(stderr);
    if (showDialog) {
        wxMessageBox(message, wxString::FromUTF8("Vantrell安装器"), wxOK | wxICON_ERROR | wxCENTRE,
                     nullptr);
    }
    return false;
}

}  // namespace installer
