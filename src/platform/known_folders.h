#pragma once

#include <optional>
#include <string>

// Known folders of the Windows machine, as Windows text. On Linux they come from the Wine
// prefix's registry.
namespace installer::platform {

std::optional<std::wstring> programFilesFolder();  // e.g. "C:\Program Files"
std::optional<std::wstring> programDataFolder();   // e.g. "C:\ProgramData"

}  // namespace installer::platform
