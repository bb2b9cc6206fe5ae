// A Windows process has a display when its window station is the interactive one; a service's
// window station shows nothing to the user.
#include "platform/display.h"

#include <windows.h>

namespace installer::platform {

struct DisplayProbe::Connection {};

DisplayProbe::DisplayProbe() : connection_(std::make_unique<Connection>()) {
    USEROBJECTFLAGS flags{};
    const HWINSTA station = GetProcessWindowStation();
    available_ = station != nullptr &&
                 GetUserObjectInformationW(station, UOI_FLAGS, &flags, sizeof flags, nullptr) &&
                 (flags.dwFlags & WSF_VISIBLE) != 0;
}

DisplayProbe::~DisplayProbe() = default;

}  // namespace installer::platform
