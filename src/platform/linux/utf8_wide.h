#pragma once

#include <optional>
#include <string>
#include <string_view>

// UTF-8 <-> wide text for the Linux host, where wchar_t holds one UTF-32 code point. Unix file
// names, the registry files and the environment are UTF-8 on a Wine host; the program's Windows
// text is wide. Conversions never depend on the process locale.
namespace installer::platform::linux_host {

// Empty optional when the bytes are not well-formed UTF-8 (overlong forms, surrogates and code
// points above U+10FFFF are refused).
std::optional<std::wstring> wideFromUtf8(std::string_view utf8);

// Empty optional when a unit is a surrogate or lies above U+10FFFF.
std::optional<std::string> utf8FromWide(std::wstring_view wide);

}  // namespace installer::platform::linux_host
