/*
 * Classifies a failure code by its prefix first, then by a fixed list of exact codes.
 */
#include "foundation/preflight_error.h"

#include <array>

#include "foundation/failure_codes.h"

namespace installer {

bool isLocationFailure(std::string_view code) {
    using namespace failure_code;
    // A location failure whose code lacks the path prefix has to be listed here, or it counts as
    // unrelated to the location.
    static constexpr std::array<std::string_view, 8> kLocationCodes = {
        kSpaceUnknown,           kVolumeReadonly,  kInstalledUnknown, kSpaceInsufficient,
        kCacheSpaceInsufficient, kCacheUnwritable, kCacheInvalid,     kDiskWrite};
    if (code.starts_with(kPathPrefix)) {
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
