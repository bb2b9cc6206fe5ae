// Private profile files through the system's own reader, so that every Windows rule (quotation
// marks, blanks, encodings, the first match winning) is the system's.
#include "platform/ini.h"

#include <windows.h>

#include <algorithm>
#include <system_error>
#include <vector>

namespace installer::platform {

namespace {

// A value longer than this is not one a profile file of ours holds; the buffer stays bounded.
constexpr std::size_t kLargestBufferUnits = 1u << 24;

// A scratch file of bytes written for the reader and deleted again on every path.
class ScratchFile {
  public:
    explicit ScratchFile(std::string_view bytes) {
        wchar_t directory[MAX_PATH + 1];
        const DWORD length = GetTempPathW(MAX_PATH + 1, directory);
        wchar_t name[MAX_PATH];
        if (length == 0 || length > MAX_PATH || GetTempFileNameW(directory, L"vpf", 0, name) == 0) {
            return;
        }
        path_ = name;
        const HANDLE file = CreateFileW(name, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                        FILE_ATTRIBUTE_TEMPORARY, nullptr);
        if (file == INVALID_HANDLE_VALUE) {
            return;
        }
        bool complete = true;
        while (!bytes.empty() && complete) {
            DWORD written = 0;
            const DWORD piece = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), 1u << 20));
            complete = WriteFile(file, bytes.data(), piece, &written, nullptr) && written > 0;
            bytes.remove_prefix(written);
        }
        written_ = CloseHandle(file) && complete;
    }
    ~ScratchFile() {
        if (!path_.empty()) {
            DeleteFileW(path_.c_str());
        }
    }
    ScratchFile(const ScratchFile&) = delete;
    ScratchFile& operator=(const ScratchFile&) = delete;

    bool isWritten() const { return written_; }
    const std::wstring& path() const { return path_; }

  private:
    std::wstring path_;
    bool written_ = false;
};

std::wstring profileString(const std::wstring& file, std::wstring_view section,
                           std::wstring_view key, std::size_t bufferUnits) {
    if (bufferUnits == 0) {
        return {};
    }
    const std::wstring terminatedSection(section);
    const std::wstring terminatedKey(key);
    std::vector<wchar_t> buffer(std::min(bufferUnits, kLargestBufferUnits));
    const DWORD copied =
        GetPrivateProfileStringW(terminatedSection.c_str(), terminatedKey.c_str(), L"",
                                 buffer.data(), static_cast<DWORD>(buffer.size()), file.c_str());
    return std::wstring(buffer.data(), std::min<std::size_t>(copied, buffer.size() - 1));
}

}  // namespace

std::wstring readProfileString(const std::filesystem::path& file, std::wstring_view section,
                               std::wstring_view key, std::size_t bufferUnits) {
    // A bare file name would be looked for in the Windows directory.
    std::error_code error;
    const std::filesystem::path absolute = std::filesystem::absolute(file, error);
    if (error) {
        return {};
    }
    return profileString(absolute.native(), section, key, bufferUnits);
}

std::wstring profileStringFromText(std::string_view bytes, std::wstring_view section,
                                   std::wstring_view key, std::size_t bufferUnits) {
    // The system reads profiles from files only: the bytes go through a scratch file, so the
    // rules stay the system's.
    const ScratchFile scratch(bytes);
    if (!scratch.isWritten()) {
        return {};
    }
    return profileString(scratch.path(), section, key, bufferUnits);
}

}  // namespace installer::platform
