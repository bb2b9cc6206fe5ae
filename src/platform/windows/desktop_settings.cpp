// The Windows toolkit keeps no settings store of its own and draws without OpenGL: nothing to set.
#include "platform/desktop_settings.h"

namespace installer::platform {

void quietDesktopSettingsWithoutSessionBus() {}

void keepToolkitOffOpenGl() {}

}  // namespace installer::platform
