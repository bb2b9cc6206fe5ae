#pragma once

#include <string_view>

#include <wx/iconbndl.h>

namespace installer {

// The window icons of the program's icon-group resource `groupName`, one icon for every size
// the group holds. An empty bundle (IsOk() false) when the group does not exist or one of its
// images cannot be decoded. Needs the PNG image handler registered. GUI thread; does not block.
wxIconBundle loadIconBundle(std::string_view groupName);

}  // namespace installer
