/*
 * Checks files on disk against a package contract, going from cheap tests to costly ones: links
 * and file type, then size, then the full hash or text. checkInstallMember is the common gate that
 * both verify functions pass each path through before they open it. Failures leave as exceptions,
 * so a normal return means that everything passed and the first bad file ends the run.
 */
#include <algorithm>
#include <atomic>
#include <system_error>

#include "foundation/byte_counts.h"
#include "foundation/link_checks.h"
#include "foundation/package_names.h"
#include "foundation/sha256.h"
#include "install/install_failures.h"
#include "install/package_contract.h"
#include "platform/directory_handle.h"

namespace installer {

namespace {

std::uint64_t fileSize(const std::filesystem::path& path) {
    std::error_code error;
    const std::uintmax_t size = std::filesystem::file_size(path, error);
    if (error) {
        throw std::filesystem::filesystem_error("file_size", path, error);
    }
    return size;
}

// Reads at most limit + 1 bytes, enough to tell a file that grew past the limit from one that
// did not.
std::string readFileBytes(const std::filesystem::path& path, std::size_t limit) {
    platform::FileError error = platform::FileError::other;
    platform::OpenFile file = platform::openRegularFileForReading(path, &error);
    if (!file.isOpen()) {
        throw std::filesystem::filesystem_error("read", path, platform::fileErrorCode(error));
    }
    std::string bytes(limit + 1, '\0');
    std::size_t done = 0;
    // A read may return fewer bytes than asked for, so it repeats until the buffer is full or 0
    // marks the end. With a limit of 10, a 25-byte file yields 11 bytes, which the caller sees as
    // too long.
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
    bytes.resize(done);
    return bytes;
}

}  // namespace

void checkInstallMember(const std::filesystem::path& path, bool requireRegularFile) {
    // Comes first because status() below follows links and would describe the target instead of
    // the link. Without requireRegularFile this is the whole check, so a directory or an absent
    // path can pass.
    if (passesThroughLink(path)) {
        throw install_failures::memberLinked();
    }
    if (!requireRegularFile) {
        return;
    }
    std::error_code error;
    const std::filesystem::file_status status = std::filesystem::status(path, error);
    // A missing file is let through here and fails the type test below, so it raises
    // memberNotStandaloneFile and not a filesystem error.
    if (error && status.type() != std::filesystem::file_type::not_found) {
        throw std::filesystem::filesystem_error("status", path, error);
    }
    if (status.type() != std::filesystem::file_type::regular) {
        throw install_failures::memberNotStandaloneFile();
    }
    const std::uintmax_t links = std::filesystem::hard_link_count(path, error);
    if (error) {
        throw std::filesystem::filesystem_error("hard_link_count", path, error);
    }
    // With a second hard link the same content could be changed under another name.
    if (links != 1) {
        throw install_failures::memberNotStandaloneFile();
    }
}

void verifyInstalledMembers(const std::filesystem::path& installDirectory,
                            const PackageContract& contract,
                            const std::function<void(double)>& progress) {
    std::uint64_t total = 0;
    for (const ContractMember& file : contract.files) {
        total = addBytes(total, file.bytes);
    }
    // Nobody cancels a verification once the package has run.
    const std::atomic<bool> neverCancelled{false};
    std::uint64_t done = 0;
    for (const ContractMember& file : contract.files) {
        const std::filesystem::path path = installDirectory / file.name;
        checkInstallMember(path, true);
        // Spares hashing a file whose size already rules it out.
        if (fileSize(path) != file.bytes) {
            throw install_failures::installedFileMismatch();
        }
        HashProgress hashProgress;
        // A total of 0 would divide by zero, so progress stays silent then; the files are still
        // hashed.
        if (progress && total != 0) {
            hashProgress = [&](std::uint64_t hashed) {
                // Progress counts bytes over all files: with files of 30 and 70 bytes, 35 hashed
                // bytes of the second give (35 + 30) / 100 = 0.65. The min keeps one file from
                // counting for more than its contract size.
                progress(static_cast<double>(std::min(file.bytes, hashed) + done) /
                         static_cast<double>(total));
            };
        }
        if (sha256File(path, &neverCancelled, hashProgress) != file.sha256) {
            throw install_failures::installedFileMismatch();
        }
        done += file.bytes;
    }
}

void verifyInstallRecord(const std::filesystem::path& installDirectory,
                         const PackageContract& contract) {
    const std::filesystem::path path = installDirectory / kInstallRecordFileName;
    checkInstallMember(path, true);
    if (fileSize(path) > kMaxInstallRecordBytes) {
        throw install_failures::productOrContractInvalid();
    }
    const std::string bytes = readFileBytes(path, kMaxInstallRecordBytes);
    // The file may have grown since its size was taken, so the bytes actually read are measured
    // again. A record of exactly the limit is accepted.
    if (bytes.size() > kMaxInstallRecordBytes) {
        throw install_failures::productOrContractInvalid();
    }
    // The expected text is rebuilt from the contract and compared byte for byte, so even a change
    // in spacing fails.
    if (bytes != installRecordText(contract)) {
        throw install_failures::installRecordMismatch();
    }
}

}  // namespace installer
