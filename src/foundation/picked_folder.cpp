#include "foundation/picked_folder.h"

#include <filesystem>
#include <system_error>

#include "platform/files.h"
#include "platform/paths.h"
#include "platform/windows_path_text.h"

namespace installer {

namespace {

wchar_t foldAscii(wchar_t c) {
    return c >= L'A' && c <= L'Z' ? static_cast<wchar_t>(c - L'A' + L'a') : c;
}

// Windows compares path components without regard to case; the product folder's name has no
// letters outside ASCII, so folding ASCII is exact here.
bool sameComponent(const std::wstring& a, const std::wstring& b) {
    if (a.size() != b.size()) {
        return false;
    }
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (foldAscii(a[i]) != foldAscii(b[i])) {
            return false;
        }
    }
    return true;
}

// True only for an existing real directory (not a link) that holds entries and no install record.
bool needsProductFolder(const std::wstring& windowsPath) {
    const auto native = platform::nativePathFromWindows(windowsPath);
    if (!native) {
        return false;
    }
    // Links, junctions and mounted volumes are kept as picked: the location rules refuse them.
    const platform::ReparseAttribute attribute = platform::readReparseAttribute(*native);
    if (attribute.windowsError != 0 || attribute.reparsePoint) {
        return false;
    }
    std::error_code error;
    const auto status = std::filesystem::symlink_status(*native, error);
    if (error || status.type() != std::filesystem::file_type::directory) {
        return false;
    }
    std::filesystem::directory_iterator entries(*native, error);
    if (error) {
        return false;
    }
    if (entries == std::filesystem::directory_iterator()) {
        return false;  // empty
    }
    const auto record = std::filesystem::symlink_status(*native / kInstallRecordFileName, error);
    return error || record.type() == std::filesystem::file_type::not_found;
}

}  // namespace

std::wstring resolvePickedFolder(const std::wstring& picked) {
    if (platform::isDriveRoot(picked)) {
        return (picked.size() == 2 ? picked + L"\\" : picked) + kProductFolderName;
    }
    std::wstring trimmed = picked;
    while (!trimmed.empty() && platform::isWindowsSeparator(trimmed.back())) {
        trimmed.pop_back();
    }
    const std::size_t lastSeparator = trimmed.find_last_of(L"\\/");
    const std::wstring lastComponent =
        lastSeparator == std::wstring::npos ? trimmed : trimmed.substr(lastSeparator + 1);
    if (sameComponent(lastComponent, kProductFolderName)) {
        return picked;
    }
    if (trimmed.empty() || !needsProductFolder(trimmed)) {
        return picked;
    }
    return trimmed + L"\\" + kProductFolderName;
}

}  // namespace installer
