/*
 * Settles the directory an installation starts from. The default is built from the program-files
 * folder, and the choice between it and the installed instances is left to a callback, so the
 * decision itself opens no dialog; askWhichInstanceToUpdate is a callback that does.
 */
#include "app/startup_location.h"

#include <stdexcept>

#include "app/choice_dialog.h"
#include "app/startup_failure.h"
#include "platform/known_folders.h"

namespace installer {

std::wstring defaultInstallLocation() {
    const std::optional<std::wstring> programFiles = platform::programFilesFolder();
    if (!programFiles || programFiles->empty()) {
        throw std::runtime_error(kNoProgramFilesMessage);
    }
    std::wstring location = *programFiles;
    // "C:\Program Files" gains a backslash; "D:\" already ends in one and stays as it is.
    if (location.back() != L'\\' && location.back() != L'/') {
        location += L'\\';
    }
    return location + kProductFolderName;
}

std::optional<std::wstring> chooseInstallDirectory(const std::vector<std::wstring>& instances,
                                                   const std::wstring& defaultDirectory,
                                                   const InstanceChooser& ask) {
    if (instances.empty()) {
        return defaultDirectory;
    }
    if (instances.size() == 1) {
        return instances.front();
    }
    std::vector<std::wstring> choices = instances;
    choices.emplace_back(kNewLocationChoice);
    const int chosen = ask(choices);
    // An index outside the list counts as cancelled too, which keeps the indexing below in range.
    if (chosen < 0 || static_cast<std::size_t>(chosen) >= choices.size()) {
        return std::nullopt;
    }
    // With three instances the list has four entries, and index 3 is the appended one, which has
    // no counterpart in instances.
    if (static_cast<std::size_t>(chosen) == instances.size()) {
        return defaultDirectory;
    }
    return instances[static_cast<std::size_t>(chosen)];
}

int askWhichInstanceToUpdate(const std::vector<std::wstring>& choices) {
    return chooseOneWithDialog(nullptr, L"选择需要更新的已安装实例", L"安装位置", choices);
}

}  // namespace installer
