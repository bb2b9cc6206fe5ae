#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace installer {

// The install directories (Windows text as registered) of earlier installations of the product,
// best candidate first. Read from the uninstall entries the package registers under
// HKEY_LOCAL_MACHINE\Software\Microsoft\Windows\CurrentVersion\Uninstall (64-bit view): a key
// named product + "-" + the first 24 characters of the SHA-256 of the directory's identity,
// whose "InstallLocation" (a plain string) passes the Windows install-location rules, is reached
// through no link, passes the secure-path rule (no other user can change it or a directory
// above it), names the directory the key name was made from, and holds the maintenance
// program and the install record (or has a protected recovery transaction directory beside it,
// an interrupted installation). The location named by "UpdateLocation" of
// HKEY_CURRENT_USER\Software\<product>\Installer (ASCII letters compared without case) moves to
// the front. A bad entry is skipped; no uninstall key gives an empty list. At most the first 64
// entries named like the product's are examined (a registry holding more is hostile), so the
// cost is bounded whatever the registry holds. Never raises. GUI thread at start-up; blocks for
// registry and file-system reads.
std::vector<std::wstring> discoverInstances(std::string_view productId);

}  // namespace installer
