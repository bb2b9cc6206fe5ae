/*
 * Turns the compressed font resource into a file whose SHA-256 equals the pinned digest and gives
 * back its path. prepareEmbeddedFont tries the cache file first; failing that, it inflates the
 * resource, checks the bytes, writes them to a temporary file and renames that into place. The
 * notice is set ahead of each group of steps, so an early return needs only an empty path.
 * EmbeddedFontSource carries the inputs, so the same steps run with another directory, digest or
 * rename.
 */
#include "app/embedded_font.h"

#include <wx/log.h>
#include <wx/mstream.h>
#include <wx/stdpaths.h>
#include <wx/string.h>
#include <wx/utils.h>
#include <wx/zstream.h>

#include <array>
#include <exception>
#include <fstream>
#include <vector>

#include "app/data_file.h"
#include "generated/embedded_font_digest.h"
#include "platform/hash.h"
#include "platform/resources.h"

namespace installer {
namespace {

constexpr std::string_view kFontResourceName = "VTR_FONT";
constexpr std::string_view kCacheSubdirectory = "installer-resources";
// Used for reading the cache file and for inflating. In inflate the buffer is a local array, so a
// larger value costs that much more stack.
constexpr std::size_t kReadChunk = 64 * 1024;

// Paths cross to and from the toolkit as UTF-8, which both systems convert without looking at
// the process locale.
std::filesystem::path pathFromToolkit(const wxString& text) {
    const wxScopedCharBuffer utf8 = text.utf8_str();
    // The char8_t string makes the path constructor read the bytes as UTF-8; plain char would be
    // taken in the system's narrow encoding on Windows.
    return std::filesystem::path(
        std::u8string(reinterpret_cast<const char8_t*>(utf8.data()), utf8.length()));
}

std::wstring wideFromPath(const std::filesystem::path& path) {
    const std::u8string utf8 = path.u8string();
    return wxString::FromUTF8(reinterpret_cast<const char*>(utf8.data()), utf8.size())
        .ToStdWstring();
}

// True when `path` itself is a regular file whose SHA-256 is `digest`. A link is not followed:
// the cache file is ours to write, never something it points to.
bool holdsFontWithDigest(const std::filesystem::path& path, std::string_view digest) {
    std::error_code error;
    const auto status = std::filesystem::symlink_status(path, error);
    // A cache file that does not exist yet ends here as well, which is the normal case on a first
    // run.
    if (error || !std::filesystem::is_regular_file(status)) {
        return false;
    }
    std::ifstream file(path, std::ios::binary);
    platform::Sha256Hasher hasher;
    if (!file || !hasher.isReady()) {
        return false;
    }
    std::vector<char> buffer(kReadChunk);
    while (file) {
        file.read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
        // The last read usually comes up short and puts the stream in a failed state, yet gcount
        // still holds its bytes, so they are hashed before the loop tests the stream again. A file
        // of 100,000 bytes gives 65,536 and then 34,464.
        if (file.bad() || !hasher.update(buffer.data(), static_cast<std::size_t>(file.gcount()))) {
            return false;
        }
    }
    // The loop also stops on a failure before the end; only the end-of-file flag shows that the
    // whole file was hashed.
    if (!file.eof()) {
        return false;
    }
    const auto result = hasher.finish();
    return result && platform::digestText(*result) == digest;
}

// The whole zlib (or gzip) stream inflated; empty optional when the stream is damaged.
std::optional<std::vector<unsigned char>> inflate(std::span<const std::byte> compressed) {
    wxLogNull quiet;  // a damaged stream is reported through the notice, not a log dialog
    wxMemoryInputStream memory(compressed.data(), compressed.size());
    wxZlibInputStream zlib(memory, wxZLIB_AUTO);
    if (!zlib.IsOk()) {
        return std::nullopt;
    }
    std::vector<unsigned char> output;
    std::array<unsigned char, kReadChunk> buffer{};
    while (true) {
        zlib.Read(buffer.data(), buffer.size());
        // Only the bytes of this read are kept, as the rest of the buffer may be left from the one
        // before. Appending comes ahead of the state test because the read that reaches the end
        // can still bring data.
        output.insert(output.end(), buffer.begin(), buffer.begin() + zlib.LastRead());
        const wxStreamError state = zlib.GetLastError();
        if (state == wxSTREAM_EOF) {
            return output;
        }
        if (state != wxSTREAM_NO_ERROR) {
            return std::nullopt;
        }
    }
}

// Gives its result through the error code instead of throwing, so that the caller can still remove
// the temporary file.
void renameReplacing(const std::filesystem::path& from, const std::filesystem::path& to,
                     std::error_code& error) {
    std::filesystem::rename(from, to, error);
}

}  // namespace

std::string_view embeddedFontDigest() {
    return generated::kEmbeddedFontSha256;
}

std::filesystem::path embeddedFontCacheDirectory() {
    return pathFromToolkit(wxStandardPaths::Get().GetUserLocalDataDir()) /
           std::filesystem::path(kCacheSubdirectory);
}

std::filesystem::path embeddedFontCachePath(const std::filesystem::path& cacheDirectory,
                                            std::string_view digest) {
    // A digest starting "0123456789abcdef" gives "SourceHanSans-Regular-0123456789abcdef.otf", so
    // a new font normally gets a new file name. The name holds only part of the digest;
    // holdsFontWithDigest compares all of it.
    const std::string name = "SourceHanSans-Regular-" + std::string(digest.substr(0, 16)) + ".otf";
    return cacheDirectory / std::filesystem::path(name);
}

EmbeddedFontSource programFontSource() {
    EmbeddedFontSource source;
    source.cacheDirectory = embeddedFontCacheDirectory();
    source.pinnedDigest = std::string(embeddedFontDigest());
    source.compressedFont = platform::findResource(kFontResourceName);
    source.replaceFile = renameReplacing;
    return source;
}

std::wstring prepareEmbeddedFont(std::wstring& notice) {
    // Set here too, because programFontSource runs before the other overload is entered and may
    // throw; the notice must have its value by then.
    notice = kFontNoticeVerificationFailed;
    try {
        return prepareEmbeddedFont(notice, programFontSource());
    } catch (const std::exception&) {
        return {};
    }
}

std::wstring prepareEmbeddedFont(std::wstring& notice, const EmbeddedFontSource& source) {
    notice = kFontNoticeVerificationFailed;
    try {
        const std::filesystem::path cachePath =
            embeddedFontCachePath(source.cacheDirectory, source.pinnedDigest);
        // On this path the notice still holds the failure text, so callers must tell success by
        // the non-empty path.
        if (holdsFontWithDigest(cachePath, source.pinnedDigest)) {
            return wideFromPath(cachePath);
        }

        if (!source.compressedFont) {
            return {};
        }
        const auto font = inflate(*source.compressedFont);
        if (!font) {
            return {};
        }
        const auto digest = platform::sha256Once(font->data(), font->size());
        // Checked in memory before anything is written, so bytes with another digest never reach
        // the cache directory.
        if (!digest || platform::digestText(*digest) != source.pinnedDigest) {
            return {};
        }

        // The font itself has verified by now, so every empty path from here on is put down to the
        // cache.
        notice = kFontNoticeCacheWriteFailed;
        if (!ensureDataDirectory(source.cacheDirectory)) {
            return {};
        }
        // A new file of its own (exclusive, unpredictable name, no link followed), removed
        // again when it cannot be written completely.
        const std::filesystem::path temporary = writeTemporaryBeside(
            cachePath, std::string_view(reinterpret_cast<const char*>(font->data()), font->size()));
        if (temporary.empty()) {
            return {};
        }

        std::error_code renameError;
        // Calling an empty std::function would throw, hence the test and the built-in rename as
        // the default.
        if (source.replaceFile) {
            source.replaceFile(temporary, cachePath, renameError);
        } else {
            renameReplacing(temporary, cachePath, renameError);
        }
        if (!renameError) {
            return wideFromPath(cachePath);
        }

        // Another installer process may have put the same font in place meanwhile.
        std::error_code ignored;
        std::filesystem::remove(temporary, ignored);
        // The rename's error does not say whether the destination is usable, so the file there is
        // accepted only after its full digest has been checked again.
        if (holdsFontWithDigest(cachePath, source.pinnedDigest)) {
            return wideFromPath(cachePath);
        }
        return {};
    } catch (const std::exception&) {
        return {};
    }
}

}  // namespace installer
