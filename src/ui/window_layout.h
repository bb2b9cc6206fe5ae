#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include <wx/geometry.h>

namespace installer {

// The fixed geometry of the main window, in logical units of the 744 x 500 window. The window
// scales every rectangle by its DPI factor when it places controls and draws.
inline constexpr double kWindowWidth = 744.0;
inline constexpr double kWindowHeight = 500.0;

// The window's real controls, by index. They exist for focus, keyboard, mouse and tooltips; what
// the user sees of them is the composed surface under each one.
enum ControlIndex : std::int32_t {
    kLocationField = 0,
    kFolderButton = 1,
    kInstallButton = 2,
    kCloseButton = 3,
    kFirstSlideTab = 4,  // tabs 4..8 select slides 0..4
    kLastSlideTab = 8,
    kRetryButton = 9,
    kHelpButton = 10,
    kCancelButton = 11,
};
inline constexpr std::int32_t kControlCount = 12;

// Window identifiers of the controls, the edit box and the two timers.
inline constexpr int kFirstControlId = 6000;  // controls 0..3 use 6000..6003
inline constexpr int kEditBoxId = 6004;       // controls 4..11 use 6005..6012
inline constexpr int kCarouselTimerId = 6013;
inline constexpr int kAnimationTimerId = 6014;

// The window identifier of control `index` (0..11).
constexpr int controlId(std::int32_t index) {
    return index <= kCloseButton ? kFirstControlId + index : kFirstControlId + 1 + index;
}

// The logical rectangle of control `index` for the given carousel slide and exit-prompt state:
// the close and help buttons move onto the prompt while it is shown, and the tabs after the
// selected slide shift right by the extra width of the selected dot.
wxRect2DDouble controlRect(std::int32_t index, std::int32_t slideIndex, bool exitPromptVisible);

// The result page's message: 420 wide from y 310 down to the action button when it is shown
// (66 high), else down to the help link, else to the window's lower margin.
wxRect2DDouble resultMessageRect(bool actionButtonShown, bool helpLinkShown);

// The edit box that replaces the location field while the user types. Its text starts at x 172,
// where the field draws the location at rest (an entry without padding starts its text at its
// left edge), and it ends where the drawn text is cut off.
// Its top is the nominal one: the window moves it so that the entry's baseline lies on the
// field's text baseline.
inline const wxRect2DDouble kEditBoxRect{172, 305, 368, 24};
// The baseline of the location's text in the field.
inline constexpr double kLocationBaseline = 321.0;

// Bottom strips redrawn by a partial recomposition: everything below the slides for a model
// change, only the progress track for an animation tick.
inline constexpr double kStatusStripTop = 444.0;
inline constexpr double kProgressStripTop = 491.0;

}  // namespace installer
