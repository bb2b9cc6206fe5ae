#pragma once

#include <optional>
#include <string>
#include <string_view>

// The member-name rule and the case folding under which two member names are the same file.
// Pure; any thread.
namespace installer {

// True when `name` is a valid member path (see checkMemberName in package_contract.h).
bool isValidMemberName(std::string_view name);

// The name lower-cased code point by code point with the invariant mapping, so that "Lib/A.dll"
// and "lib/a.dll" fold alike on every machine and in every process locale. Empty optional when
// the name is not UTF-8 or cannot be mapped.
std::optional<std::string> foldMemberName(std::string_view name);

}  // namespace installer
