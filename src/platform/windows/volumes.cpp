#include "platform/volumes.h"

#include <windows.h>

#include <array>
#include <system_error>

#include "platform/unicode_text.h"
#include "platform/windows/native_handle.h"

namespace installer::platform {

namespace {

// A volume path or GUID path holds at most MAX_PATH units plus the "\\?\" form; the long-path
// form of a folder mount may be longer, so the buffers allow the full 32 767.
constexpr DWORD kLongPath = 32768;

std::optional<std::string> utf8(const std::wstring& text) {
    return utf8FromWide(text);
}

}  // namespace

std::optional<VolumeDetails> volumeDetails(const std::filesystem::path& existingDirectory) {
    const DWORD attributes = GetFileAttributesW(existingDirectory.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
        return std::nullopt;
    }
    std::wstring root(kLongPath, L'\0');
    if (!GetVolumePathNameW(existingDirectory.c_str(), root.data(), kLongPath)) {
        return std::nullopt;
    }
    root.resize(root.find(L'\0'));

    std::array<wchar_t, 64> guidPath{};
    std::wstring identity = root;
    if (GetVolumeNameForVolumeMountPointW(root.c_str(), guidPath.data(),
                                          static_cast<DWORD>(guidPath.size()))) {
        identity = guidPath.data();
    }
    DWORD flags = 0;
    if (!GetVolumeInformationW(root.c_str(), nullptr, 0, nullptr, nullptr, &flags, nullptr, 0)) {
        return std::nullopt;
    }
    ULARGE_INTEGER freeToCaller{};
    if (!GetDiskFreeSpaceExW(existingDirectory.c_str(), &freeToCaller, nullptr, nullptr)) {
        return std::nullopt;
    }
    // "C:\" stays as it is; a volume mounted on a folder is shown by the folder's path.
    std::wstring shown = root;
    if (shown.size() > 3 && shown.back() == L'\\') {
        shown.pop_back();
    }
    const std::optional<std::string> identityText = utf8(identity);
    const std::optional<std::string> shownText = utf8(shown);
    if (!identityText || !shownText) {
        return std::nullopt;
    }
    VolumeDetails details;
    details.identity = *identityText;
    details.displayRoot = *shownText;
    details.freeBytes = freeToCaller.QuadPart;
    details.readOnly = (flags & FILE_READ_ONLY_VOLUME) != 0;
    details.keepsAccessLists = (flags & FILE_PERSISTENT_ACLS) != 0;
    return details;
}

std::filesystem::path systemTemporaryDirectory() {
    // GetTempPathW applies the system's order: TMP, TEMP, USERPROFILE, the Windows directory.
    std::array<wchar_t, MAX_PATH + 2> buffer{};
    const DWORD length = GetTempPathW(static_cast<DWORD>(buffer.size()), buffer.data());
    if (length == 0 || length >= buffer.size()) {
        throw std::filesystem::filesystem_error(
            "no temporary directory",
            std::error_code(static_cast<int>(GetLastError()), std::system_category()));
    }
    const std::filesystem::path directory(std::wstring(buffer.data(), length));
    const DWORD attributes = GetFileAttributesW(directory.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
        throw std::filesystem::filesystem_error("the temporary directory is not a directory",
                                                directory,
                                                std::make_error_code(std::errc::not_a_directory));
    }
    return directory;
}

}  // namespace installer::platform
