#include "foundation/preflight_error.h"

#include <array>

namespace installer {

bool isLocationFailure(std::string_view code) {
    static constexpr std::array<std::string_view, 8> kLocationCodes = {"space-unknown",
                                                                       "volume-readonly",
                                                                       "installed-unknown",
                                                                       "space-insufficient",
                                                                       "cache-space-insufficient",
                                                                       "cache-unwritable",
                                                                       "cache-invalid",
                                                                       "disk-write"};
    if (code.starts_with("path-")) {
        return true;
    }
    for (std::string_view listed : kLocationCodes) {
        if (code == listed) {
            return true;
        }
    }
    return false;
}

}  // namespace installer
