#pragma once

#include <functional>
#include <optional>
#include <string>

#include <wx/window.h>

namespace installer {

// Asks the user for a folder, starting at `current` (Windows text). The picked folder as Windows
// text, or no value when the user cancels. GUI thread; runs a modal dialog.
using FolderChooser =
    std::function<std::optional<std::wstring>(wxWindow* parent, const std::wstring& current)>;

// The program's folder dialog (FolderDialog) titled "选择安装位置": it shows the Windows
// machine's drives and folders as Windows text, starts at the nearest existing folder of
// `current`, picks only existing folders and creates none.
std::optional<std::wstring> chooseFolderWithDialog(wxWindow* parent, const std::wstring& current);

}  // namespace installer
