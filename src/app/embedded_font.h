#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <system_error>

// The interface font the program carries: the zlib-compressed OpenType (CFF) file in the
// resource "VTR_FONT", turned into a verified file in the per-user data directory so that
// start-up can register it as a private font of the process.
namespace installer {

// Notices left in `InstallerApp::fontNotice` when the embedded font is not in use.
inline constexpr std::wstring_view kFontNoticeVerificationFailed =
    L"内嵌字体内容校验失败，已使用系统字体。";
inline constexpr std::wstring_view kFontNoticeCacheWriteFailed =
    L"无法写入本地字体缓存，已使用系统字体。";
inline constexpr std::wstring_view kFontNoticeRegistrationFailed =
    L"系统未能注册内嵌字体，已使用系统字体。";

// The pinned SHA-256 of the uncompressed font (64 lower-case hexadecimal characters).
std::string_view embeddedFontDigest();

// The font cache directory: the toolkit's user-local-data directory (which follows the
// application name) followed by "installer-resources". Needs the application name to be set.
std::filesystem::path embeddedFontCacheDirectory();

// The cache file inside `cacheDirectory` for the font with digest `digest`:
// "SourceHanSans-Regular-" + the first 16 characters of the digest + ".otf".
std::filesystem::path embeddedFontCachePath(const std::filesystem::path& cacheDirectory,
                                            std::string_view digest);

// Everything preparation reads from outside, so that it can be pointed elsewhere.
struct EmbeddedFontSource {
    std::filesystem::path cacheDirectory;
    std::string pinnedDigest;
    // The compressed font; empty when the resource is missing.
    std::optional<std::span<const std::byte>> compressedFont;
    // Replaces `to` with `from` (same directory). When empty, an atomic rename that replaces an
    // existing file is used.
    std::function<void(const std::filesystem::path& from, const std::filesystem::path& to,
                       std::error_code& error)>
        replaceFile;
};

// The program's own source: embeddedFontCacheDirectory(), embeddedFontDigest(), the resource
// "VTR_FONT" and an atomic rename.
EmbeddedFontSource programFontSource();

// Makes the embedded font available as a verified file and returns its path, or an empty path
// when the system font has to be used instead. `notice` is set first to
// kFontNoticeVerificationFailed (resource missing, decompression or digest failure, any
// unexpected error) and replaced by kFontNoticeCacheWriteFailed once the font verified but
// could not be written; it keeps that value on return, for start-up to clear after a
// successful registration. A cache file whose SHA-256 matches is reused without decompressing
// the resource; otherwise the font is written to "<cache file>.<process id>.tmp" and renamed
// over the cache file, and a failed rename still succeeds when another process left a valid
// cache file meanwhile. Never throws. GUI thread, before the window exists; blocks on file I/O
// (hashing a few megabytes).
std::wstring prepareEmbeddedFont(std::wstring& notice);
std::wstring prepareEmbeddedFont(std::wstring& notice, const EmbeddedFontSource& source);

}  // namespace installer
