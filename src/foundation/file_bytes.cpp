/*
 * Reads a file into a buffer one byte larger than the limit, stopping at its end or when the
 * buffer is full, and throws on failure.
 */
#include "foundation/file_bytes.h"

#include <system_error>

#include "platform/directory_handle.h"

namespace installer {

std::string readFileBytes(const std::filesystem::path& path, std::size_t limit) {
    platform::FileError error = platform::FileError::other;
    platform::OpenFile file = platform::openRegularFileForReading(path, &error);
    if (!file.isOpen()) {
        throw std::filesystem::filesystem_error("read", path, platform::fileErrorCode(error));
    }
    std::string bytes(limit + 1, '\0');
    std::size_t done = 0;
    // One read may return fewer bytes than asked, so each continues at done; a count of zero means
    // end of file.
    while (done < bytes.size()) {
        const long count = file.read(bytes.data() + done, bytes.size() - done);
        if (count < 0) {
            throw std::filesystem::filesystem_error("read", path,
                                                    std::make_error_code(std::errc::io_error));
        }
        if (count == 0) {
            break;
        }
        done += static_cast<std::size_t>(count);
    }
    // Cuts off the unused zero fill: with limit 4, a 3-byte file returns 3 bytes and a 10-byte
    // file 5.
    bytes.resize(done);
    return bytes;
}

}  // namespace installer
