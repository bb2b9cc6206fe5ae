/*
 * Runs the folder dialog modally and passes on its pick only after OK; any other ending gives no
 * value.
 */
#include "ui/folder_chooser.h"

#include "ui/folder_dialog.h"

namespace installer {

std::optional<std::wstring> chooseFolderWithDialog(wxWindow* parent, const std::wstring& current) {
    FolderDialog dialog(parent, L"选择安装位置", current);
    if (dialog.ShowModal() != wxID_OK) {
        return std::nullopt;
    }
    return dialog.pickedFolder();
}

}  // namespace installer
