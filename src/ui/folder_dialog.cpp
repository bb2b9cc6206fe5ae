/*
 * Walks the folders of the Windows drives, keeping each place as Windows text for display and
 * result and turning it into a native path when the disk is read. A click on a drive, a double
 * click on a subfolder and the parent button all go through openFolder, which checks the folder,
 * replaces openFolder_ and subfolders_ together and then has showFolder update the controls. Rows
 * of the two lists are matched to drives_ and subfolders_ by index, so lists and vectors must keep
 * the same order. pickedFolder works out the answer from this state and the current selection.
 */
#include "ui/folder_dialog.h"

#include <algorithm>
#include <cwctype>
#include <filesystem>
#include <system_error>

#include <wx/button.h>
#include <wx/listbox.h>
#include <wx/sizer.h>
#include <wx/stattext.h>

#include "platform/paths.h"
#include "ui/dialog_buttons.h"

namespace installer {

namespace {

constexpr const wchar_t* kChooseLabel = L"选择";
constexpr const wchar_t* kParentLabel = L"上一级";
// Lies above the toolkit's own ids, so it cannot clash with wxID_OK or wxID_CANCEL; showFolder
// finds the button by it.
constexpr int kParentButtonId = wxID_HIGHEST + 1;

// The native directory of an existing folder given as Windows text; none when the text names
// no folder of the machine.
std::optional<std::filesystem::path> existingDirectory(const std::wstring& folder) {
    auto native = platform::nativePathFromWindows(folder);
    std::error_code error;
    // With the error_code overload a missing or unreadable path gives false instead of throwing.
    // The null test must come first, as *native needs a value.
    if (!native || !std::filesystem::is_directory(*native, error)) {
        return std::nullopt;
    }
    return native;
}

// "D:\照片" + "作品集" -> "D:\照片\作品集"; "D:\" + "照片" -> "D:\照片".
std::wstring childOf(const std::wstring& folder, const std::wstring& name) {
    // back() needs a non-empty folder. Callers meet this because subfolders_ is filled only
    // together with openFolder_, so a valid row implies an open folder.
    return folder.back() == L'\\' ? folder + name : folder + L'\\' + name;
}

// "D:\照片\作品集" -> "D:\照片"; "D:\照片" -> "D:\"; a root has no parent.
std::optional<std::wstring> parentOf(const std::wstring& folder) {
    // Three characters are a bare root such as "D:\", where the climb ends.
    if (folder.size() <= 3) {
        return std::nullopt;
    }
    const std::size_t separator = folder.find_last_of(L'\\');
    if (separator == std::wstring::npos) {
        return std::nullopt;
    }
    // In "D:\照片" the last separator is at index 2, so three characters are kept and the root
    // retains its backslash. In "D:\照片\作品集" it is at index 5, and the cut leaves "D:\照片".
    return separator <= 2 ? folder.substr(0, 3) : folder.substr(0, separator);
}

// The names of the folders in `directory` that Windows text can name, sorted without regard to
// letter case. Entries that cannot be read are left out.
std::vector<std::wstring> subfolderNames(const std::filesystem::path& directory) {
    std::vector<std::wstring> names;
    std::error_code error;
    std::filesystem::directory_iterator entries(directory, error);
    // A folder that cannot be listed appears empty, yet it can still be opened and picked.
    if (error) {
        return names;
    }
    for (const auto& entry : entries) {
        std::error_code entryError;
        // Links are followed, so a link to a folder is listed and a broken one is skipped.
        if (!entry.is_directory(entryError)) {
            continue;
        }
        // A name Windows cannot carry (a colon, say) has no Windows text. The name itself is the
        // entry's own: the folder may be the root of another drive (Z:\ holds the prefix, whose
        // drive_c is C:\), whose Windows text has no last segment.
        if (!platform::windowsTextFromNative(entry.path())) {
            continue;
        }
        const std::u8string name = entry.path().filename().u8string();
        names.push_back(wxString::FromUTF8(reinterpret_cast<const char*>(name.data()), name.size())
                            .ToStdWstring());
    }
    std::sort(names.begin(), names.end(), [](const std::wstring& a, const std::wstring& b) {
        return wxString(a).CmpNoCase(wxString(b)) < 0;
    });
    return names;
}

}  // namespace

// The controls are built before the first openFolder call, because showFolder uses both lists, the
// location text and the parent button.
FolderDialog::FolderDialog(wxWindow* parent, const wxString& title, const std::wstring& start)
    : wxDialog(parent, wxID_ANY, title, wxDefaultPosition, wxDefaultSize,
               wxDEFAULT_DIALOG_STYLE | wxRESIZE_BORDER),
      drives_(platform::driveRoots()) {
    driveList_ = new wxListBox(this, wxID_ANY, wxDefaultPosition, FromDIP(wxSize(90, 300)), 0,
                               nullptr, wxLB_SINGLE, wxDefaultValidator, "drives");
    for (const std::wstring& drive : drives_) {
        driveList_->Append(wxString(drive.substr(0, 2)));
    }
    location_ = new wxStaticText(this, wxID_ANY, wxEmptyString, wxDefaultPosition, wxDefaultSize,
                                 wxST_ELLIPSIZE_START, "location");
    folderList_ = new wxListBox(this, wxID_ANY, wxDefaultPosition, FromDIP(wxSize(360, 300)), 0,
                                nullptr, wxLB_SINGLE, wxDefaultValidator, "folders");
    auto* parentButton = new wxButton(this, kParentButtonId, kParentLabel);

    auto* top = new wxBoxSizer(wxHORIZONTAL);
    top->Add(location_, 1, wxALIGN_CENTER_VERTICAL | wxRIGHT, FromDIP(8));
    top->Add(parentButton, 0);
    auto* right = new wxBoxSizer(wxVERTICAL);
    right->Add(top, 0, wxEXPAND | wxBOTTOM, FromDIP(6));
    right->Add(folderList_, 1, wxEXPAND);
    auto* body = new wxBoxSizer(wxHORIZONTAL);
    body->Add(driveList_, 0, wxEXPAND | wxRIGHT, FromDIP(8));
    body->Add(right, 1, wxEXPAND);
    auto* buttons = CreateStdDialogButtonSizer(wxOK | wxCANCEL);
    auto* all = new wxBoxSizer(wxVERTICAL);
    all->Add(body, 1, wxEXPAND | wxALL, FromDIP(10));
    if (buttons != nullptr) {
        all->Add(buttons, 0, wxEXPAND | wxLEFT | wxRIGHT | wxBOTTOM, FromDIP(10));
    }
    labelStandardButtons(*this);
    // Set after the general labelling so that this text is the one that stays, and before the
    // sizer is fitted so that the button is measured with it.
    if (auto* choose = dynamic_cast<wxButton*>(FindWindow(wxID_OK))) {
        choose->SetLabel(kChooseLabel);
    }
    SetSizerAndFit(all);

    driveList_->Bind(wxEVT_LISTBOX, [this](wxCommandEvent& event) {
        const int index = event.GetSelection();
        if (index >= 0 && static_cast<std::size_t>(index) < drives_.size()) {
            openFolder(drives_[static_cast<std::size_t>(index)]);
        }
    });
    folderList_->Bind(wxEVT_LISTBOX_DCLICK, [this](wxCommandEvent&) { openSelectedSubfolder(); });
    parentButton->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { openParent(); });

    // The nearest existing folder of the start; the first drive when no drive reaches it.
    std::optional<std::wstring> folder =
        platform::nativePathFromWindows(start) ? std::optional<std::wstring>(start) : std::nullopt;
    // With only "D:\照片" present, "D:\照片\a\b" loses "b", then "a", and stops there. Each parent is
    // shorter than its child and a root has none, so the loop ends.
    while (folder && !existingDirectory(*folder)) {
        folder = parentOf(*folder);
    }
    // openFolder checks the disk again, so a folder that vanished since the loop also leads to the
    // drives. If no drive opens either, openFolder_ stays empty and pickedFolder gives no value.
    if (!folder || !openFolder(*folder)) {
        for (const std::wstring& drive : drives_) {
            if (openFolder(drive)) {
                break;
            }
        }
    }
    Centre(wxBOTH);
    folderList_->SetFocus();
}

FolderDialog::~FolderDialog() = default;

std::optional<std::wstring> FolderDialog::pickedFolder() const {
    if (openFolder_.empty()) {
        return std::nullopt;
    }
    const int selected = folderList_->GetSelection();
    // GetSelection gives a negative index when no row is selected; the open folder is then the
    // answer.
    if (selected >= 0 && static_cast<std::size_t>(selected) < subfolders_.size()) {
        return childOf(openFolder_, subfolders_[static_cast<std::size_t>(selected)]);
    }
    return openFolder_;
}

bool FolderDialog::openFolder(const std::wstring& folder) {
    // Checked before any member is touched, so a failed call leaves the previous folder and its
    // list in place.
    const auto directory = existingDirectory(folder);
    if (!directory) {
        return false;
    }
    // The drive root in its own form ("D:\"), every other folder without a trailing separator.
    std::wstring text = folder;
    // "D:\照片\" becomes "D:\照片", while the limit of three keeps the backslash of "D:\". parentOf
    // relies on this: with a trailing separator it would return the same folder.
    while (text.size() > 3 && (text.back() == L'\\' || text.back() == L'/')) {
        text.pop_back();
    }
    if (text.size() == 2) {
        text.push_back(L'\\');
    }
    // showFolder compares the root with drives_ exactly, so "d:\照片" has to become "D:\照片" for its
    // drive to be highlighted.
    text[0] = static_cast<wchar_t>(std::towupper(text[0]));
    openFolder_ = text;
    subfolders_ = subfolderNames(*directory);
    showFolder();
    return true;
}

void FolderDialog::showFolder() {
    location_->SetLabel(wxString(openFolder_));
    location_->SetToolTip(wxString(openFolder_));
    // Clearing also drops the selection, so right after a folder opens, pickedFolder returns that
    // folder itself.
    folderList_->Clear();
    for (const std::wstring& name : subfolders_) {
        folderList_->Append(wxString(name));
    }
    const std::wstring drive = openFolder_.substr(0, 3);
    const auto found = std::find(drives_.begin(), drives_.end(), drive);
    if (found != drives_.end()) {
        // Selecting from code sends no wxEVT_LISTBOX, so this does not call openFolder again.
        driveList_->SetSelection(static_cast<int>(found - drives_.begin()));
    }
    if (auto* parent = FindWindow(kParentButtonId)) {
        parent->Enable(parentOf(openFolder_).has_value());
    }
}

void FolderDialog::openSelectedSubfolder() {
    const int selected = folderList_->GetSelection();
    if (selected >= 0 && static_cast<std::size_t>(selected) < subfolders_.size()) {
        openFolder(childOf(openFolder_, subfolders_[static_cast<std::size_t>(selected)]));
    }
}

void FolderDialog::openParent() {
    if (const auto parent = parentOf(openFolder_)) {
        openFolder(*parent);
    }
}

}  // namespace installer
