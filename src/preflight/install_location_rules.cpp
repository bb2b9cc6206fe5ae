/*
 * Cleans up an install location as typed, checks its text against the rules of the target system,
 * turns it into a native path and examines directories on disk. The text check picks the Windows
 * or macOS rules by the given os name; the Windows rules test each segment between separators.
 * Refusals are thrown as preflight failures, so a check that returns has passed.
 */
#include "preflight/install_location_rules.h"

#include <optional>
#include <string>
#include <system_error>

#include "foundation/preflight_error.h"
#include "foundation/value_rules.h"
#include "foundation/wide_text.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "platform/secure_path.h"
#include "platform/unicode_text.h"
#include "platform/windows_path_text.h"
#include "preflight/preflight_failures.h"

namespace installer {

namespace {

using namespace preflight_failures;

// A directory as the user knows it: its Windows text where a drive reaches it, else native.
std::string shownPath(const std::filesystem::path& path) {
    // Each conversion may yield nothing, and one gap is enough to fall back to the native path's
    // UTF-8 bytes.
    const auto wide = platform::windowsTextFromNative(path);
    const auto codePoints = wide ? platform::codePointsFromWide(*wide) : std::nullopt;
    const auto utf8 = codePoints ? platform::encodeUtf8(*codePoints) : std::nullopt;
    if (utf8) {
        return *utf8;
    }
    const std::u8string native = path.u8string();
    return std::string(native.begin(), native.end());
}

bool isWindowsForbidden(char c) {
    const auto byte = static_cast<unsigned char>(c);
    // Compared unsigned: where char is signed, the bytes of non-ASCII UTF-8 letters are negative
    // and would count as control characters.
    return byte <= 0x1F || c == '<' || c == '>' || c == ':' || c == '"' || c == '|' || c == '?' ||
           c == '*';
}

void checkWindowsPath(std::string_view text) {
    // The bare root "C:\" already stops here; with a second separator it gets through and is
    // refused below as a drive root.
    if (text.size() <= 3 || !platform::startsWithDriveRoot(text)) {
        throw notALocalAbsoluteDirectory();
    }
    std::string segment;
    bool onlySeparators = true;
    for (const char c : text.substr(3)) {
        if (platform::isWindowsSeparator(c)) {
            checkPathSegment(segment);
            segment.clear();
            continue;
        }
        onlySeparators = false;
        if (isWindowsForbidden(c)) {
            throw forbiddenCharacter();
        }
        segment.push_back(c);
    }
    // The last segment has no separator after it; when the text ends in one, this is empty and
    // passes.
    checkPathSegment(segment);
    if (onlySeparators) {
        throw driveRoot();
    }
}

void checkMacPath(std::string_view text) {
    if (!text.starts_with('/') || text.find_first_not_of('/') == std::string_view::npos) {
        throw fileSystemRoot();
    }
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('/', start);
        if (end == std::string_view::npos) {
            end = text.size();
        }
        const std::string_view component = text.substr(start, end - start);
        if (component == "." || component == "..") {
            throw dotSegment();
        }
        start = end + 1;
    }
}

}  // namespace

std::wstring installLocationFromInput(std::wstring_view input) {
    std::wstring_view text = withoutSurroundingWhiteSpace(input);
    // The length test keeps a lone quote from matching as both ends. Only one pair is taken off,
    // with the white space just inside it.
    if (text.size() >= 2 && text.front() == L'"' && text.back() == L'"') {
        text = withoutSurroundingWhiteSpace(text.substr(1, text.size() - 2));
    }
    return std::wstring(text);
}

void checkInstallPath(std::string_view text, std::string_view os) {
    // The explicit length 4 keeps the NUL in the set; without it the literal would end at its
    // first character and match nothing.
    if (text.empty() || text.find_first_of(std::string_view("\0\r\n\t", 4)) != text.npos) {
        throw invalidLocation();
    }
    if (os == "windows") {
        checkWindowsPath(text);
    } else if (os == "macos") {
        checkMacPath(text);
    } else {
        throw unsupportedPlatform();
    }
}

void checkPathSegment(std::string_view segment) {
    if (segment.empty()) {
        return;
    }
    if (segment == "." || segment == ".." || segment.back() == '.' || segment.back() == ' ' ||
        isReservedName(segment)) {
        throw invalidOrReservedName();
    }
}

std::filesystem::path nearestExistingDirectory(const std::filesystem::path& path) {
    auto current = path;
    for (;;) {
        std::error_code error;
        const auto status = std::filesystem::status(current, error);
        // Tested before the error, since a missing path may set one as well; here it only means
        // climbing on.
        if (status.type() != std::filesystem::file_type::not_found) {
            if (error) {
                throw std::filesystem::filesystem_error("exists", current, error);
            }
            if (std::filesystem::is_directory(status)) {
                return current;
            }
            throw existingComponentNotDirectory();
        }
        // With its separator kept, the parent of "a/b/" would be "a/b", the same directory. A root
        // is its own parent, so an unchanged path means nothing was found up to the top.
        auto shorter = dropTrailingSeparators(current).parent_path();
        if (shorter == current) {
            throw volumeNotFound();
        }
        current = std::move(shorter);
    }
}

bool canCreateEntries(const std::filesystem::path& directory) {
    return platform::canAddEntries(directory);
}

void requireSecureInstallLocation(const std::filesystem::path& path) {
    const platform::SecurePathCheck check = platform::checkSecurePath(path);
    if (!check.secure()) {
        throw changeableByOthers(shownPath(check.directory));
    }
}

std::filesystem::path installLocationPath(std::string_view locationText) {
    if (locationText.starts_with('/')) {
        return lexicalNormalForm(std::filesystem::path(locationText));
    }
    const std::optional<std::u32string> codePoints = platform::decodeUtf8(locationText);
    if (locationText.empty() || !codePoints) {
        throw invalidLocation();
    }
    const std::wstring windowsText = platform::wideFromCodePoints(*codePoints);
    const auto native = platform::nativePathFromWindows(windowsText);
    if (!native) {
        // With a drive root, as in "Q:\Apps", the failure is a missing volume; without one, as in
        // "Apps\X", the text itself is refused.
        const bool drivePath = platform::startsWithDriveRoot(locationText);
        throw drivePath ? volumeNotFound() : invalidLocation();
    }
    return lexicalNormalForm(*native);
}

}  // namespace installer
