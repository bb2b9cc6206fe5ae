#pragma once

#include <optional>

#include <wx/string.h>

namespace installer {

// The face the interface is drawn with: the first of the embedded font's names that the system
// knows ("KS UI Sans 1000 A1 Regular", "Kestrin内嵌 A1 Regular", "KS UI Sans 1000 A1",
// "Kestrin内嵌 A1"), else the face of the system's default GUI font when that is valid. Empty
// optional when there is no usable face. Call after the toolkit has started and after a private
// font has been registered and the face-name cache discarded. GUI thread; does not block.
std::optional<wxString> chooseInterfaceFace();

}  // namespace installer
