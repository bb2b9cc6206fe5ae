#pragma once

#include <string_view>
#include <vector>

#include "platform/registry.h"

// The registry keys the installer reads, so that start-up keeps only these when it reads the
// prefix's registry files (keepOnlyRegistryKeys): the Windows version, the known folders
// (program files, program data, the system root), the uninstall entries instance discovery
// walks, and the per-user settings key holding "UpdateLocation".
namespace installer {

// Those keys for the product `productId`. Never raises but std::bad_alloc; any thread.
std::vector<platform::RegistryKeyOfInterest> startupRegistryKeys(std::string_view productId);

// keepOnlyRegistryKeys(startupRegistryKeys(productId)); called once at start-up before the
// first registry key is opened. Any thread; never blocks.
void keepOnlyStartupRegistryKeys(std::string_view productId);

}  // namespace installer
