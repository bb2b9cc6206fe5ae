#include "platform/private_font.h"

#include <windows.h>

#include <wx/font.h>

#include <utility>

namespace installer::platform {

struct PrivateFont::State {
    std::filesystem::path file;
    bool loaded = false;
    bool activated = false;

    ~State() {
        // An activated font stays for the whole run, as the toolkit's own registration does.
        if (loaded && !activated) {
            RemoveFontResourceExW(file.c_str(), FR_PRIVATE, nullptr);
        }
    }
};

PrivateFont::PrivateFont() : state_(std::make_unique<State>()) {}
PrivateFont::~PrivateFont() = default;
PrivateFont::PrivateFont(PrivateFont&&) noexcept = default;
PrivateFont& PrivateFont::operator=(PrivateFont&&) noexcept = default;

bool PrivateFont::load(const std::filesystem::path& file) {
    if (!state_ || state_->loaded) {
        return false;
    }
    // GDI reads the file and counts the faces it added: none means it is not a font.
    if (AddFontResourceExW(file.c_str(), FR_PRIVATE, nullptr) == 0) {
        return false;
    }
    state_->file = file;
    state_->loaded = true;
    return true;
}

bool PrivateFont::activate() {
    if (!state_ || !state_->loaded || state_->activated) {
        return false;
    }
    // GDI has the font since load(); the toolkit also hands the file to its GDI+ and Direct2D
    // font collections, which the drawing contexts use.
    if (!wxFont::AddPrivateFont(wxString(state_->file.wstring()))) {
        return false;
    }
    state_->activated = true;
    return true;
}

}  // namespace installer::platform
