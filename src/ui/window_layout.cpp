#include "ui/window_layout.h"

namespace installer {

wxRect2DDouble controlRect(std::int32_t index, std::int32_t slideIndex, bool exitPromptVisible) {
    switch (index) {
        case kLocationField:
            return {162, 296, 386, 40};
        case kFolderButton:
            return {548, 300, 32, 32};
        case kInstallButton:
            return {252, 380, 240, 48};
        case kCloseButton:
            return exitPromptVisible ? wxRect2DDouble{494, 201, 16, 16}
                                     : wxRect2DDouble{704, 16, 24, 24};
        case kRetryButton:
            return {252, 380, 240, 48};
        case kHelpButton:
            return exitPromptVisible ? wxRect2DDouble{442, 271, 68, 28}
                                     : wxRect2DDouble{243, 436, 258, 28};
        case kCancelButton:
            return {364, 271, 68, 28};
        default:
            break;
    }
    if (index >= kFirstSlideTab && index <= kLastSlideTab) {
        // Each tab covers its dot plus 2 units on either side; the selected dot is 10 units
        // wider, so every tab after it moves right by that much.
        const std::int32_t tab = index - kFirstSlideTab;
        const double x = 302.0 + 10.0 * (tab + 4) + (slideIndex < tab ? 10.0 : 0.0);
        return {x, 422, tab == slideIndex ? 20.0 : 10.0, 22};
    }
    return {0, 0, 0, 0};
}

wxRect2DDouble resultMessageRect(bool actionButtonShown, bool helpLinkShown) {
    constexpr double kTop = 310;
    constexpr double kGap = 4;  // between the message's last line and what lies below it
    const double bottom = actionButtonShown ? controlRect(kRetryButton, 0, false).m_y
                          : helpLinkShown   ? controlRect(kHelpButton, 0, false).m_y
                                            : kWindowHeight - 20;
    return {162, kTop, 420, bottom - kGap - kTop};
}

}  // namespace installer
