#pragma once

#include <filesystem>
#include <memory>

namespace installer::platform {

// A font file made usable by this process only, in two steps so that the slow one can run on
// another thread while the toolkit starts:
//   load()     reads the font file into a font set of the process's own: any thread, and it
//              needs nothing of the toolkit;
//   activate() makes the toolkit's text rendering use that set: GUI thread, toolkit started.
// Linux: a fontconfig configuration with the system's fonts and this file, set on the toolkit's
// font map. Windows: AddFontResourceEx(FR_PRIVATE), which already is the whole work.
class PrivateFont {
  public:
    PrivateFont();
    ~PrivateFont();
    PrivateFont(PrivateFont&&) noexcept;
    PrivateFont& operator=(PrivateFont&&) noexcept;

    // True when the file was read as a font. Once only.
    bool load(const std::filesystem::path& file);
    // True when a loaded font is now available to the toolkit under its family name. The face
    // names the toolkit enumerates must be read again afterwards.
    bool activate();

  private:
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace installer::platform
