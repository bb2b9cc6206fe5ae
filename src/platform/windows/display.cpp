#include "platform/display.h"

namespace installer::platform {

// An interactive Windows session always has a desktop to show the window on.
bool graphicalDisplayAvailable() {
    return true;
}

}  // namespace installer::platform
