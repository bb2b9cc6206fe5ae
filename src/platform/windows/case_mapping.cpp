#include "platform/case_mapping.h"

#include <windows.h>

#include <limits>

namespace installer::platform {

std::optional<std::wstring> toLowerInvariant(std::wstring_view text) {
    if (text.empty()) {
        return std::wstring();  // the system refuses an empty source; there is nothing to map
    }
    if (text.size() > static_cast<std::size_t>(std::numeric_limits<int>::max())) {
        return std::nullopt;
    }
    // Lower-casing never changes the length, so a buffer of the text's size always suffices.
    std::wstring lowered(text.size(), L'\0');
    const int written = LCMapStringEx(LOCALE_NAME_INVARIANT, LCMAP_LOWERCASE, text.data(),
                                      static_cast<int>(text.size()), lowered.data(),
                                      static_cast<int>(lowered.size()), nullptr, nullptr, 0);
    if (written <= 0) {
        return std::nullopt;
    }
    lowered.resize(static_cast<std::size_t>(written));
    return lowered;
}

}  // namespace installer::platform
