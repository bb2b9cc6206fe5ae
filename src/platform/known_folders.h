#pragma once

#include <optional>
#include <string>

// Known folders of the Windows machine, as Windows text ("C:\Program Files"). Windows:
// SHGetKnownFolderPath. Linux: the Wine prefix's registry, where Windows keeps the same values,
// with %NAME% references (%SystemDrive%, %SystemRoot%, %ProgramFiles%, %ProgramData%, and the
// machine's environment under HKLM\System\CurrentControlSet\Control\Session Manager\Environment)
// expanded as Windows expands them; a reference to an unknown name stays as written.
// Any thread; reads the registry once per call; never raises.
namespace installer::platform {

// The 64-bit program-files folder (FOLDERID_ProgramFilesX64). Linux: "ProgramFilesDir" of
// HKLM\Software\Microsoft\Windows\CurrentVersion. Empty optional when the value is missing or
// is not an absolute drive path after expansion.
std::optional<std::wstring> programFilesFolder();

// The machine-wide program-data folder (FOLDERID_ProgramData). Linux: "ProgramData" of
// HKLM\Software\Microsoft\Windows NT\CurrentVersion\ProfileList. Empty optional as above.
std::optional<std::wstring> programDataFolder();

}  // namespace installer::platform
