#include "ui/folder_chooser.h"

#include <filesystem>
#include <system_error>

#include <wx/dirdlg.h>

#include "platform/paths.h"

namespace installer {

std::optional<std::wstring> chooseFolderWithDialog(wxWindow* parent, const std::wstring& current) {
    // The location is usually a folder still to be created: start at its nearest existing
    // ancestor so that the dialog does not open somewhere unrelated.
    wxString start;
    if (auto native = platform::nativePathFromWindows(current)) {
        std::filesystem::path candidate = *native;
        std::error_code error;
        while (!candidate.empty() && !std::filesystem::is_directory(candidate, error)) {
            const auto parentPath = candidate.parent_path();
            if (parentPath == candidate) {
                break;
            }
            candidate = parentPath;
        }
        const std::u8string text = candidate.u8string();
        start = wxString::FromUTF8(reinterpret_cast<const char*>(text.c_str()), text.size());
    }
    wxDirDialog dialog(parent, L"选择安装位置", start, wxDD_DEFAULT_STYLE | wxDD_DIR_MUST_EXIST);
    if (dialog.ShowModal() != wxID_OK) {
        return std::nullopt;
    }
    // An owning copy: the buffer utf8_str() hands out belongs to the string it was taken from,
    // and GetPath() returns a temporary.
    const std::string utf8 = dialog.GetPath().utf8_string();
    const std::filesystem::path picked(std::u8string(utf8.begin(), utf8.end()));
    if (auto windowsText = platform::windowsTextFromNative(picked)) {
        return *windowsText;
    }
    return wxString::FromUTF8(utf8).ToStdWstring();
}

}  // namespace installer
