#pragma once

#include <string_view>

#include "platform/host_system.h"
#include "platform/linux/registry_file.h"

namespace installer::platform::linux_host {

// The architecture of the Windows a prefix stands for, from the uname machine of the host and the
// "#arch=" line of the prefix's system.reg (empty optional: the file cannot be read). Pure; the
// rule behind nativeArchitecture.
MachineArchitecture architectureOf(std::string_view unameMachine,
                                   std::optional<RegistryFile::Architecture> prefixArchitecture);

}  // namespace installer::platform::linux_host
