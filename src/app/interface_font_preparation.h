#pragma once

#include <string>

#include "app/embedded_font.h"
#include "platform/private_font.h"

namespace installer {

// The embedded interface font on its way to the toolkit: verified (or written) into its cache
// file and read as a private font. Made on any thread, activated on the GUI thread.
struct PreparedInterfaceFont {
    std::wstring notice;  // as prepareEmbeddedFont leaves it
    std::wstring path;    // the verified cache file; empty when the system font is used
    bool loaded = false;  // the file was read as a font
    platform::PrivateFont font;
};

// prepareEmbeddedFont, then the font file read into a private font set. Takes most of the font's
// start-up time and needs nothing of the toolkit, so it runs while the toolkit starts. Any
// thread; never throws.
PreparedInterfaceFont prepareInterfaceFont(const EmbeddedFontSource& source);

// Hands a prepared font to the toolkit and returns the notice start-up keeps: empty when the
// embedded font is in use, kFontNoticeRegistrationFailed when the file could not be registered,
// or the preparation's own notice when there was no file. The toolkit's list of face names is
// read again afterwards. GUI thread, toolkit started.
std::wstring activateInterfaceFont(PreparedInterfaceFont& prepared);

}  // namespace installer
