#include "app/interface_font_preparation.h"

#include <wx/fontenum.h>
#include <wx/string.h>

#include <exception>
#include <filesystem>
#include <string>

namespace installer {

PreparedInterfaceFont prepareInterfaceFont(const EmbeddedFontSource& source) {
    PreparedInterfaceFont prepared;
    prepared.path = prepareEmbeddedFont(prepared.notice, source);
    if (!prepared.path.empty()) {
        try {
            // The file's name as the system spells it: UTF-8. The text and its buffer are named,
            // so both outlive every read of the buffer.
            const wxString text(prepared.path);
            const wxScopedCharBuffer utf8 = text.utf8_str();
            const std::filesystem::path file(
                std::u8string(reinterpret_cast<const char8_t*>(utf8.data()), utf8.length()));
            prepared.loaded = prepared.font.load(file);
        } catch (const std::exception&) {
            prepared.loaded = false;
        }
    }
    return prepared;
}

std::wstring activateInterfaceFont(PreparedInterfaceFont& prepared) {
    std::wstring notice = prepared.notice;
    if (!prepared.path.empty()) {
        if (prepared.loaded && prepared.font.activate()) {
            notice.clear();
        } else {
            notice = kFontNoticeRegistrationFailed;
        }
    }
    wxFontEnumerator::InvalidateCache();
    return notice;
}

}  // namespace installer
