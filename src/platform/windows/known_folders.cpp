/*
 * Looks up machine-wide folders through the shell and gives an empty optional when the lookup
 * fails or the path does not start at a drive root.
 */
#include "platform/known_folders.h"

#include <windows.h>
// windows.h first.
#include <knownfolders.h>
#include <shlobj.h>

#include "platform/windows_path_text.h"

namespace installer::platform {

namespace {

std::optional<std::wstring> knownFolder(REFKNOWNFOLDERID folder) {
    PWSTR text = nullptr;
    const HRESULT result = SHGetKnownFolderPath(folder, KF_FLAG_DEFAULT, nullptr, &text);
    std::optional<std::wstring> path;
    if (SUCCEEDED(result) && text != nullptr && startsWithDriveRoot(std::wstring_view(text))) {
        // Copies the text, so the result outlives the shell's buffer, which is freed below on
        // every outcome.
        path = text;
    }
    CoTaskMemFree(text);  // set even on failure, and null is fine
    return path;
}

}  // namespace

std::optional<std::wstring> programFilesFolder() {
    return knownFolder(FOLDERID_ProgramFilesX64);
}

std::optional<std::wstring> programDataFolder() {
    return knownFolder(FOLDERID_ProgramData);
}

}  // namespace installer::platform
