/*
 * Carries out the cache's file operations in two steps: open the parent directory without
 * following links, then act on the bare file name through that handle. openParentDirectory is the
 * shared first step, and when it fails the operation ends before the file itself is touched. A
 * rename holds one handle for each side, while replaceFileText keeps its temporary file and its
 * target under a single one.
 */
#include "download/cache_file_io.h"

#include <cstdint>

#include "platform/path_text.h"

namespace installer {

wxString toolkitFileName(const std::filesystem::path& path) {
    return wxString::FromUTF8(platform::utf8FromNativePath(path));
}

std::optional<platform::DirectoryHandle> openParentDirectory(const std::filesystem::path& path,
                                                             platform::FileError* error) {
    // A relative path, or one ending in a separator such as "/a/b/", leaves no name to use inside
    // the parent, so it is refused before any directory is opened.
    if (!path.is_absolute() || !path.has_filename()) {
        if (error != nullptr) {
            *error = platform::FileError::invalidName;
        }
        return std::nullopt;
    }
    return platform::DirectoryHandle::open(path.parent_path(), error);
}

platform::OpenFile openCacheFile(const std::filesystem::path& path, platform::FileOpenMode mode) {
    const std::optional<platform::DirectoryHandle> parent = openParentDirectory(path);
    if (!parent) {
        return {};
    }
    return parent->openFile(path.filename(), mode);
}

bool removeCacheFile(const std::filesystem::path& path, platform::FileError* error) {
    platform::FileError failure = platform::FileError::none;
    const std::optional<platform::DirectoryHandle> parent = openParentDirectory(path, &failure);
    if (!parent) {
        // A missing parent means the file is gone too, so this counts as success and leaves the
        // caller's error untouched.
        if (failure == platform::FileError::notFound) {
            return true;
        }
        if (error != nullptr) {
            *error = failure;
        }
        return false;
    }
    return parent->removeFile(path.filename(), error);
}

bool renameCacheFile(const std::filesystem::path& from, const std::filesystem::path& to,
                     bool noReplace, platform::FileError* error) {
    const std::optional<platform::DirectoryHandle> source = openParentDirectory(from, error);
    if (!source) {
        return false;
    }
    const std::optional<platform::DirectoryHandle> target = openParentDirectory(to, error);
    return target && source->rename(from.filename(), *target, to.filename(), noReplace, error);
}

bool replaceFileText(const std::filesystem::path& path, std::string_view text) {
    const std::optional<platform::DirectoryHandle> parent = openParentDirectory(path);
    if (!parent) {
        return false;
    }
    std::string temporaryName;
    // For "0.json" the temporary name starts with ".0.json.tmp-". Sharing the target's directory
    // lets the final rename work through the same handle.
    platform::OpenFile file = parent->createTemporary(
        "." + platform::utf8FromNativePath(path.filename()) + ".tmp-", temporaryName);
    if (!file.isOpen()) {
        return false;
    }
    // The order matters: the text is written and flushed before the rename, so the target name
    // cannot come to refer to half-written text. The first failing step skips the later ones.
    if (!file.writeAll(text.data(), text.size()) || !file.syncAndClose() ||
        !parent->rename(temporaryName, *parent, path.filename())) {
        parent->removeFile(temporaryName);
        return false;
    }
    return true;
}

std::optional<std::string> readSmallFile(const std::filesystem::path& path, std::uintmax_t limit) {
    platform::OpenFile file = openCacheFile(path, platform::FileOpenMode::read);
    if (!file.isOpen()) {
        return std::nullopt;
    }
    return platform::readWholeFile(file, limit);
}

}  // namespace installer
