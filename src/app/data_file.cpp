/*
 * Replaces small files by way of a temporary sibling: replaceDataFile has writeTemporaryBeside
 * create, fill and sync the new file, then renames it over the destination, which keeps its old
 * bytes until that rename. Neither creates the directory, so a caller that may find it missing
 * runs ensureDataDirectory first.
 */
#include "app/data_file.h"

#include <optional>
#include <system_error>

#include "platform/directory_handle.h"
#include "platform/path_text.h"
#include "platform/secure_path.h"

namespace installer {

bool ensureDataDirectory(const std::filesystem::path& directory) {
    if (!directory.is_absolute() || !platform::checkSecurePath(directory).secure()) {
        return false;
    }
    platform::createDirectoriesWithoutLinks(directory);
    // Success is judged by opening the directory, not by the creating call. The path check runs
    // again because the first one ran before the missing directories were made.
    return platform::DirectoryHandle::open(directory).has_value() &&
           platform::checkSecurePath(directory).secure();
}

std::filesystem::path writeTemporaryBeside(const std::filesystem::path& path,
                                           std::string_view bytes) {
    // A path that ends in a separator, such as "/data/", has no file name and is refused too.
    if (!path.is_absolute() || !path.has_filename()) {
        return {};
    }
    const std::optional<platform::DirectoryHandle> parent =
        platform::DirectoryHandle::open(path.parent_path());
    if (!parent) {
        return {};
    }
    std::string name;
    platform::OpenFile file =
        parent->createTemporary("." + platform::utf8FromNativePath(path.filename()) + ".", name);
    if (!file.isOpen()) {
        return {};
    }
    // A failed sync counts like a failed write, so a non-empty result means the bytes were
    // flushed.
    if (!file.writeAll(bytes.data(), bytes.size()) || !file.syncAndClose()) {
        parent->removeFile(name);
        return {};
    }
    return path.parent_path() / name;
}

bool replaceDataFile(const std::filesystem::path& path, std::string_view bytes) {
    const std::filesystem::path temporary = writeTemporaryBeside(path, bytes);
    if (temporary.empty()) {
        return false;
    }
    const std::optional<platform::DirectoryHandle> parent =
        platform::DirectoryHandle::open(path.parent_path());
    if (parent && parent->rename(temporary.filename(), *parent, path.filename())) {
        return true;
    }
    if (parent) {
        parent->removeFile(temporary.filename());
    }
    return false;
}

}  // namespace installer
