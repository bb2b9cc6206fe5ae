#pragma once

#include <optional>
#include <string>
#include <vector>

#include <wx/dialog.h>

class wxListBox;
class wxStaticText;

namespace installer {

// The program's folder dialog: it shows the Windows machine in its own terms, whatever the host.
// On the left the machine's drives ("C:", "D:", ...), at the top the open folder as Windows text
// ("D:\照片"), below it the open folder's subfolders. Double-clicking a subfolder (or Enter on
// it) opens it, "上一级" opens the parent, a drive opens its root. "选择" picks the selected
// subfolder, or the open folder when none is selected; "取消" picks nothing. Only folders that
// exist can be opened or picked, and the dialog creates nothing. All its texts are Chinese.
// GUI thread; modal.
class FolderDialog : public wxDialog {
  public:
    // Opens at the nearest existing folder of `start` (Windows text); at the first drive's root
    // when no drive reaches `start`.
    FolderDialog(wxWindow* parent, const wxString& title, const std::wstring& start);
    ~FolderDialog() override;

    // The open folder as Windows text ("D:\照片", "D:\" for a root); empty when the machine has
    // no drive at all.
    const std::wstring& openFolder() const { return openFolder_; }
    // What "选择" picks now: the selected subfolder, else the open folder. No value when there is
    // no open folder.
    std::optional<std::wstring> pickedFolder() const;

    // Opens `folder` (Windows text) when it is an existing folder; false (nothing changes)
    // otherwise.
    bool openFolder(const std::wstring& folder);

  private:
    void showFolder();
    void openSelectedSubfolder();
    void openParent();

    std::wstring openFolder_;
    std::vector<std::wstring> drives_;
    std::vector<std::wstring> subfolders_;
    wxListBox* driveList_ = nullptr;
    wxListBox* folderList_ = nullptr;
    wxStaticText* location_ = nullptr;
};

}  // namespace installer
