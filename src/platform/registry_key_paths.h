#pragma once

// Registry key paths as both hosts read them: split into names, folded by the host's rule for
// comparing registry names, and matched against the keys keepOnlyRegistryKeys declared.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "platform/registry.h"

namespace installer::platform {

// The names of a key path ("A\\B\\C"); empty names (doubled or edge separators) are dropped.
std::vector<std::wstring> splitRegistryKeyPath(std::wstring_view path);

// The host's folding of one registry name, under which two names are the same key or value.
using RegistryNameFold = std::wstring (*)(std::wstring_view name);

// The names of a key path, each folded.
std::vector<std::wstring> foldedRegistryKeyPath(std::wstring_view path, RegistryNameFold fold);

// A declared key of interest, its path folded.
struct KeptRegistryKey {
    RegistryRoot root;
    std::vector<std::wstring> folded;
    std::size_t levelsBelow;
};

// The declared keys folded; a key under HKLM\Software is kept in the 32-bit view as well
// (HKLM\Software\Wow6432Node\...), since asked for by that path it is the same key.
std::vector<KeptRegistryKey> keptRegistryKeys(const std::vector<RegistryKeyOfInterest>& keys,
                                              RegistryNameFold fold);

// Whether the key at `folded` is kept: it is one of `kept`, lies above one, or lies below one
// within its levels.
bool keepsRegistryKey(const std::vector<KeptRegistryKey>& kept, RegistryRoot root,
                      const std::vector<std::wstring>& folded);

}  // namespace installer::platform
