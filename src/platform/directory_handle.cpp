/*
 * Translates file errors into standard error codes and builds directory creation, temporary files
 * and whole-file reads on the handle operations. Failure is reported by return value: false, a
 * file that is not open, or an empty optional.
 */
#include "platform/directory_handle.h"

#include <array>
#include <string>

#include "platform/directory_handle_host.h"

// What every system's implementation shares: the portable codes of the failures, and what is
// built on the handles alone.
namespace installer::platform {

namespace {

// 18 hexadecimal digits of fresh random bytes; empty when the system gave none.
std::string randomSuffix() {
    std::array<unsigned char, 9> bytes{};
    if (!fillRandomBytes(bytes)) {
        return {};
    }
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string text;
    for (const unsigned char byte : bytes) {
        // The high half of the byte comes first: 0xA7 gives 10 and 7, so "a7". Nine bytes make 18
        // digits.
        text.push_back(kDigits[byte >> 4]);
        text.push_back(kDigits[byte & 0xF]);
    }
    return text;
}

}  // namespace

// Not reversible: notRegularFile and invalidName share invalid_argument, and a value without a
// case of its own becomes io_error.
std::error_code fileErrorCode(FileError error) {
    switch (error) {
        case FileError::none:
            return {};
        case FileError::notFound:
            return std::make_error_code(std::errc::no_such_file_or_directory);
        case FileError::alreadyExists:
            return std::make_error_code(std::errc::file_exists);
        case FileError::linkRefused:
            return std::make_error_code(std::errc::too_many_symbolic_link_levels);
        case FileError::notDirectory:
            return std::make_error_code(std::errc::not_a_directory);
        case FileError::isDirectory:
            return std::make_error_code(std::errc::is_a_directory);
        case FileError::notRegularFile:
        case FileError::invalidName:
            return std::make_error_code(std::errc::invalid_argument);
        case FileError::crossesDevice:
            return std::make_error_code(std::errc::cross_device_link);
        case FileError::accessDenied:
            return std::make_error_code(std::errc::permission_denied);
        case FileError::nameTooLong:
            return std::make_error_code(std::errc::filename_too_long);
        case FileError::other:
            break;
    }
    return std::make_error_code(std::errc::io_error);
}

bool createDirectoriesWithoutLinks(const std::filesystem::path& path) {
    if (!path.is_absolute()) {
        return false;
    }
    std::filesystem::path relative;
    // Normalising resolves ".." in the text alone, before the disk is touched: "/a/b/../c/" gives
    // "a", "c" and an empty last component, which is skipped. A bare root leaves nothing to create
    // and succeeds without being opened.
    for (const auto& component : path.lexically_normal().relative_path()) {
        if (!component.empty()) {
            relative /= component;
        }
    }
    if (relative.empty()) {
        return true;
    }
    const std::optional<DirectoryHandle> top = DirectoryHandle::open(path.root_path());
    return top && top->createDirectories(relative).has_value();
}

// Only a name that is already taken leads to another attempt, 16 at most; any other error would
// likely recur and ends the loop. createNew makes the existence test and the creation one step. On
// failure `name` is emptied, so no stale name remains.
OpenFile DirectoryHandle::createTemporary(std::string_view prefix, std::string& name) const {
    for (int attempt = 0; attempt < 16; ++attempt) {
        const std::string suffix = randomSuffix();
        if (suffix.empty()) {
            break;
        }
        const std::string candidate = std::string(prefix) + suffix;
        const std::optional<std::filesystem::path> entry = entryNameFromUtf8(candidate);
        if (!entry) {
            break;
        }
        FileError error = FileError::none;
        OpenFile file = openFile(*entry, FileOpenMode::createNew, &error);
        if (file.isOpen()) {
            name = candidate;
            return file;
        }
        if (error != FileError::alreadyExists) {
            break;
        }
    }
    name.clear();
    return OpenFile();
}

// Reads from the file's current position, so the file must stand at its start or it comes up short
// and is refused. A size equal to the limit is accepted, and an empty file gives an empty string,
// not an empty optional.
std::optional<std::string> readWholeFile(OpenFile& file, std::uint64_t limit) {
    const EntryStatus status = file.status();
    if (status.kind != EntryStatus::Kind::regular || status.size > limit) {
        return std::nullopt;
    }
    std::string content(static_cast<std::size_t>(status.size), '\0');
    std::size_t done = 0;
    // A read may return fewer bytes than asked for, so the loop goes on until the stated size is
    // reached.
    while (done < content.size()) {
        const long count = file.read(content.data() + done, content.size() - done);
        if (count <= 0) {
            return std::nullopt;  // an error, or the file shrank while it was read
        }
        done += static_cast<std::size_t>(count);
    }
    char extra = 0;
    if (file.read(&extra, 1) != 0) {
        return std::nullopt;  // longer than its size said: changing under us, or an error
    }
    return content;
}

}  // namespace installer::platform
