#include "download/cache_file_io.h"

#include <cstdint>
#include <system_error>

#include <wx/file.h>
#include <wx/log.h>

namespace installer {

wxString toolkitFileName(const std::filesystem::path& path) {
    const std::u8string utf8 = path.u8string();
    return wxString::FromUTF8(reinterpret_cast<const char*>(utf8.data()), utf8.size());
}

bool replaceFileText(const std::filesystem::path& path, std::string_view text) {
    const wxString fileName = toolkitFileName(path);
    if (fileName.empty()) {
        return false;
    }
    wxLogNull quiet;
    wxTempFile file;
    if (!file.Open(fileName)) {
        return false;
    }
    if (!text.empty() && !file.Write(text.data(), text.size())) {
        return false;  // the destructor discards the temporary file
    }
    return file.Flush() && file.Commit();
}

std::optional<std::string> readSmallFile(const std::filesystem::path& path, std::uintmax_t limit) {
    std::error_code error;
    const std::uintmax_t size = std::filesystem::file_size(path, error);
    if (error || size > limit) {
        return std::nullopt;
    }
    const wxString fileName = toolkitFileName(path);
    if (fileName.empty()) {
        return std::nullopt;
    }
    wxLogNull quiet;
    wxFile file;
    if (!file.Open(fileName, wxFile::read)) {
        return std::nullopt;
    }
    std::string content(static_cast<std::size_t>(size), '\0');
    std::size_t done = 0;
    while (done < content.size()) {
        const ssize_t count = file.Read(content.data() + done, content.size() - done);
        if (count <= 0) {
            return std::nullopt;  // an error, or the file shrank while we read it
        }
        done += static_cast<std::size_t>(count);
    }
    char extra = 0;
    if (file.Read(&extra, 1) != 0) {
        return std::nullopt;  // longer than its size said: changing under us, or an error
    }
    return content;
}

}  // namespace installer
