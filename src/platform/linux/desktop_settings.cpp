#include "platform/desktop_settings.h"

#include <sys/stat.h>

#include <cstdlib>
#include <string>

namespace installer::platform {

namespace {

bool sessionBusReachable() {
    const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    if (address != nullptr && *address != '\0') {
        return true;
    }
    // Without an address the toolkit looks for the user's bus socket in the runtime directory.
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime == nullptr || *runtime == '\0') {
        return false;
    }
    struct stat status {};
    return stat((std::string(runtime) + "/bus").c_str(), &status) == 0 && S_ISSOCK(status.st_mode);
}

}  // namespace

void quietDesktopSettingsWithoutSessionBus() {
    if (std::getenv("GSETTINGS_BACKEND") != nullptr || sessionBusReachable()) {
        return;
    }
    setenv("GSETTINGS_BACKEND", "memory", 0);
}

void keepToolkitOffOpenGl() {
    setenv("GDK_GL", "disable", 0);
}

}  // namespace installer::platform
