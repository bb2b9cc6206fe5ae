#include "app/cache_directory.h"

#include <wx/stdpaths.h>
#include <wx/string.h>

#include <fstream>
#include <optional>
#include <string>
#include <system_error>

#include "app/data_file.h"
#include "platform/path_text.h"
#include "platform/paths.h"
#include "platform/unicode_text.h"

namespace installer {

namespace {

constexpr std::uintmax_t kMaximumLocationFileBytes = 4096;

// The file's text without its trailing line breaks, or nothing when it must not be used.
std::optional<std::string> readLocationText(const std::filesystem::path& file) {
    // The file itself must be a regular file, not a link to one, as every file the installer reads.
    std::error_code error;
    if (!std::filesystem::is_regular_file(std::filesystem::symlink_status(file, error)) || error) {
        return std::nullopt;
    }
    const std::uintmax_t size = std::filesystem::file_size(file, error);
    if (error || size > kMaximumLocationFileBytes) {
        return std::nullopt;
    }
    std::ifstream stream(file, std::ios::binary);
    if (!stream) {
        return std::nullopt;
    }
    // Read one byte past the limit: the file may have grown since its size was taken.
    std::string text(kMaximumLocationFileBytes + 1, '\0');
    stream.read(text.data(), static_cast<std::streamsize>(text.size()));
    if (stream.bad()) {
        return std::nullopt;
    }
    text.resize(static_cast<std::size_t>(stream.gcount()));
    if (text.size() > kMaximumLocationFileBytes) {
        return std::nullopt;
    }
    while (!text.empty() && (text.back() == '\r' || text.back() == '\n')) {
        text.pop_back();
    }
    if (text.empty() || text.find_first_of(std::string_view("\0\r\n", 3)) != std::string::npos) {
        return std::nullopt;
    }
    return text;
}

// A native absolute path whose root exists, or Windows text on a drive the machine has (given
// back as the native path of that drive).
std::optional<std::filesystem::path> rememberedDirectory(const std::string& text) {
    const std::optional<std::wstring> wide = platform::wideFromUtf8(text);
    if (!wide || wide->empty()) {
        return std::nullopt;  // not UTF-8
    }
    const std::filesystem::path native = platform::nativePathFromUtf8(text);
    if (native.is_absolute()) {
        std::error_code error;
        if (!std::filesystem::is_directory(native.root_path(), error)) {
            return std::nullopt;
        }
        return native;
    }
    return platform::nativePathFromWindows(*wide);
}

}  // namespace

std::filesystem::path installerDataDirectory() {
    return platform::nativePathFromUtf8(wxStandardPaths::Get().GetUserLocalDataDir().utf8_string());
}

std::filesystem::path defaultCacheDirectory() {
    const std::filesystem::path built = installerDataDirectory() / kDefaultCacheFolderName;
    if (!built.is_absolute()) {
        return built;  // a relative HOME: left relative, so the preflight refuses it
    }
    std::error_code error;
    const std::filesystem::path canonical = std::filesystem::weakly_canonical(built, error);
    return !error && canonical.is_absolute() ? canonical : built;
}

std::filesystem::path chooseCacheDirectory(const std::filesystem::path& cacheLocationFile,
                                           const std::filesystem::path& fallback) {
    try {
        if (!cacheLocationFile.is_absolute()) {
            return fallback;  // a relative HOME names no data directory
        }
        const auto text = readLocationText(cacheLocationFile);
        if (!text) {
            return fallback;
        }
        return rememberedDirectory(*text).value_or(fallback);
    } catch (const std::exception&) {
        return fallback;
    }
}

std::filesystem::path cacheLocationFilePath() {
    return installerDataDirectory() / kCacheLocationFileName;
}

void rememberCacheDirectory(const std::filesystem::path& directory,
                            const std::filesystem::path& file) {
    try {
        if (!ensureDataDirectory(file.parent_path())) {
            return;
        }
        // Replaced, never written through: a link planted under the file's name is replaced.
        replaceDataFile(file, platform::utf8FromNativePath(directory));
    } catch (const std::exception&) {
        // Remembering is a convenience for the next start; the current run already uses it.
    }
}

void rememberCacheDirectory(const std::filesystem::path& directory) {
    rememberCacheDirectory(directory, cacheLocationFilePath());
}

}  // namespace installer
