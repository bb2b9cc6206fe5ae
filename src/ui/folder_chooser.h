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

// The system's directory dialog titled "选择安装位置", which accepts only existing folders.
// Starts at the nearest existing folder of `current`. A picked folder that no drive of the
// Windows machine reaches is returned as the host's own path text (the location rules refuse
// it later).
std::optional<std::wstring> chooseFolderWithDialog(wxWindow* parent, const std::wstring& current);

}  // namespace installer
