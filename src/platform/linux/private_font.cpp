#include "platform/private_font.h"

#include <fontconfig/fontconfig.h>
#include <pango/pangocairo.h>
#include <pango/pangofc-fontmap.h>

#include <utility>

namespace installer::platform {

struct PrivateFont::State {
    // The system's fonts and the private file; handed to the font map by activate(), which then
    // holds its own reference. Kept for the whole run otherwise.
    FcConfig* config = nullptr;
    bool activated = false;

    ~State() {
        if (config != nullptr && !activated) {
            FcConfigDestroy(config);
        }
    }
};

PrivateFont::PrivateFont() : state_(std::make_unique<State>()) {}
PrivateFont::~PrivateFont() = default;
PrivateFont::PrivateFont(PrivateFont&&) noexcept = default;
PrivateFont& PrivateFont::operator=(PrivateFont&&) noexcept = default;

bool PrivateFont::load(const std::filesystem::path& file) {
    if (!state_ || state_->config != nullptr) {
        return false;
    }
    // A configuration of its own: the default one belongs to the toolkit, which may be reading
    // it on the GUI thread meanwhile. Loading the system's font list is most of the work.
    FcConfig* config = FcInitLoadConfigAndFonts();
    if (config == nullptr) {
        return false;
    }
    if (!FcConfigAppFontAddFile(config, reinterpret_cast<const FcChar8*>(file.c_str()))) {
        FcConfigDestroy(config);
        return false;
    }
    state_->config = config;
    return true;
}

bool PrivateFont::activate() {
    if (!state_ || state_->config == nullptr || state_->activated) {
        return false;
    }
    // Every text of the toolkit is laid out through the default font map (widgets and the
    // drawing contexts alike).
    PangoFontMap* const map = pango_cairo_font_map_get_default();
    if (map == nullptr || !PANGO_IS_FC_FONT_MAP(map)) {
        return false;
    }
    pango_fc_font_map_set_config(PANGO_FC_FONT_MAP(map), state_->config);
    // The map holds a reference of its own now; ours goes with the state.
    FcConfigDestroy(state_->config);
    state_->activated = true;
    return true;
}

}  // namespace installer::platform
