#pragma once

#include <string>

#include <nlohmann/json.hpp>

namespace installer {

// The compact serialization shared by every small JSON file the installer compares byte for
// byte (cache identity texts and records, the expected install record): no whitespace, object
// members in ascending byte order of their names, integers in plain decimal, strings in UTF-8
// with only the escapes JSON requires (\" \\ \b \f \n \r \t, other control characters as \u with
// four lower-case hexadecimal digits); "/" and non-ASCII characters are written as they are.
// Invalid UTF-8 in any string raises nlohmann::json::type_error instead of being replaced.
// Pure; any thread.
std::string compactJson(const nlohmann::json& value);

}  // namespace installer
