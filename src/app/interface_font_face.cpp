#include "app/interface_font_face.h"

#include <wx/font.h>
#include <wx/fontenum.h>
#include <wx/settings.h>

namespace installer {

std::optional<wxString> chooseInterfaceFace() {
    // A font object for a missing face still reports itself valid; only the enumerator knows
    // whether the system really has the face.
    static const char* const embeddedFaces[] = {"KS UI Sans 1000 A1 Regular",
                                                "Kestrin内嵌 A1 Regular", "KS UI Sans 1000 A1",
                                                "Kestrin内嵌 A1"};
    for (const char* face : embeddedFaces) {
        const wxString name = wxString::FromUTF8(face);
        if (wxFontEnumerator::IsValidFacename(name)) {
            return name;
        }
    }
    const wxString systemFace = wxSystemSettings::GetFont(wxSYS_DEFAULT_GUI_FONT).GetFaceName();
    if (!systemFace.empty() && wxFontEnumerator::IsValidFacename(systemFace)) {
        return systemFace;
    }
    return std::nullopt;
}

}  // namespace installer
