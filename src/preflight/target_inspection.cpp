#include "preflight/target_inspection.h"

#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <system_error>
#include <unordered_set>

#include "foundation/failure_codes.h"
#include "foundation/install_directory_lock.h"
#include "foundation/package_names.h"
#include "foundation/preflight_cancel.h"
#include "foundation/preflight_error.h"
#include "foundation/transaction_directory.h"
#include "preflight/install_location_rules.h"
#include "preflight/install_record_reader.h"
#include "preflight/preflight_failures.h"
#include "preflight/recovery_journal.h"
#include "preflight/space_check.h"

namespace installer {

namespace {

namespace fs = std::filesystem;

using namespace preflight_failures;

// Status following links; "not found" is an answer, any other failure raises the error of
// `operation`.
fs::file_status statusOrThrow(const fs::path& path, const char* operation) {
    std::error_code error;
    const fs::file_status status = fs::status(path, error);
    if (error && status.type() != fs::file_type::not_found) {
        throw fs::filesystem_error(operation, path, error);
    }
    return status;
}

// The whole file, or std::runtime_error when it cannot be read or holds more than `limit` bytes
// (it may have grown since its size was checked).
std::string readFileBytes(const fs::path& path, std::size_t limit) {
    std::ifstream stream(path, std::ios::binary);
    if (!stream) {
        throw std::runtime_error("cannot open " + path.string());
    }
    std::string bytes;
    char buffer[65536];
    while (stream) {
        stream.read(buffer, sizeof buffer);
        bytes.append(buffer, static_cast<std::size_t>(stream.gcount()));
        if (bytes.size() > limit) {
            throw std::runtime_error("file grew past its limit: " + path.string());
        }
    }
    if (stream.bad()) {
        throw std::runtime_error("cannot read " + path.string());
    }
    return bytes;
}

fs::path pathFromUtf8(const std::string& text) {
    return fs::path(std::u8string(text.begin(), text.end()));
}

// A regular file (links followed) with no other hard link. Raises filesystem_error when its
// status or link count cannot be read.
bool isLoneRegularFile(const fs::path& path) {
    return fs::is_regular_file(path) && fs::hard_link_count(path) == 1;
}

// An interrupted installation: the journal, when there is one, says what was installed before;
// everything the transaction directory holds is already occupied on the volume.
void inspectTransaction(InstallTarget& target, const fs::path& transaction,
                        const std::atomic<bool>& cancel) {
    if (passesThroughLink(transaction)) {
        throw installDirectoryBehindLink();
    }
    std::optional<std::string> installedVersion;
    const fs::path journal = transaction / kRecoveryJournalFileName;
    if (fs::exists(statusOrThrow(journal, "exists"))) {
        if (passesThroughLink(journal)) {
            throw installDirectoryBehindLink();
        }
        if (!fs::is_regular_file(statusOrThrow(journal, "status")) ||
            fs::file_size(journal) > kMaxRecoveryJournalBytes) {
            throw journalNotAFile();
        }
        try {
            const std::string bytes = readFileBytes(journal, kMaxRecoveryJournalBytes);
            installedVersion = readRecoveryJournal(bytes, directoryIdentity(target.install_dir));
        } catch (const std::exception&) {
            throw journalUnusable();
        }
    }
    const std::uint64_t occupied = scanTree(transaction, cancel);
    target.installed_version = std::move(installedVersion);
    target.existing_bytes = occupied;
}

// Steps of the record check whose failures are all reported as a refused record.
void checkRecord(InstallTarget& target, const fs::path& record, const std::atomic<bool>& cancel,
                 std::string_view productId, bool isWindows) {
    if (!isLoneRegularFile(record)) {
        throw std::invalid_argument("install record has other hard links");
    }
    const std::uint64_t recordBytes = fs::file_size(record);
    const InstallRecordDocument document =
        readInstallRecord(readFileBytes(record, kMaxInstallRecordBytes), productId);
    const bool tolerant = isWindows && document.listsMaintenanceProgram;

    std::uint64_t occupied = recordBytes;
    std::unordered_set<std::string> identities;
    for (const nlohmann::json& element : document.ownedFiles) {
        checkPreflightCancel(cancel);
        const std::string name = ownedFileName(element);
        const fs::path full = target.install_dir / pathFromUtf8(name);
        if (passesThroughLink(full)) {
            throw installDirectoryBehindLink();
        }
        // Identities fold letter case and spelling, so bin/app.exe and BIN/APP.EXE are one file.
        if (!identities.insert(directoryIdentity(full)).second) {
            throw std::invalid_argument("owned file listed twice: " + name);
        }
        if (tolerant && name != kMaintenanceProgramName && !fs::exists(full)) {
            continue;  // removed by the user or an earlier repair; the maintenance tool repairs it
        }
        // The package overwrites each owned file in place: one that is a hard link would carry
        // its writes into the other file, so it must be a lone regular file before it runs.
        if (!isLoneRegularFile(full)) {
            throw std::invalid_argument("owned file missing, not a regular file or linked: " +
                                        name);
        }
        occupied = addBytes(occupied, fs::file_size(full));
    }
    target.installed_version = document.version;
    target.existing_bytes = occupied;
}

// An installation of the product, an empty or absent directory, or foreign content.
void inspectInstallDirectory(InstallTarget& target, const std::atomic<bool>& cancel,
                             std::string_view productId, bool isWindows) {
    const fs::file_status status = statusOrThrow(target.install_dir, "exists");
    if (!fs::exists(status) || (fs::is_directory(status) && fs::is_empty(target.install_dir))) {
        return;
    }
    const fs::path record = target.install_dir / kInstallRecordFileName;
    if (!fs::is_regular_file(statusOrThrow(record, "status")) || isReparsePoint(record) ||
        fs::file_size(record) > kMaxInstallRecordBytes) {
        throw recordMissing();
    }
    try {
        checkRecord(target, record, cancel, productId, isWindows);
    } catch (const PreflightError& error) {
        if (error.code == failure_code::kCancelled) {
            throw;
        }
        throw recordRefused();
    } catch (const std::exception&) {
        throw recordOrOwnedFilesInvalid();
    }
}

}  // namespace

void inspectTarget(InstallTarget& target, const std::atomic<bool>& cancel,
                   std::string_view productId, bool isWindows) {
    // A target that is inspected again (a retry) must not keep what an earlier pass found.
    target.existing_bytes = 0;
    target.installed_version.reset();
    const fs::path transaction = transactionDirectory(target.install_dir, productId);
    if (fs::exists(statusOrThrow(transaction, "exists"))) {
        // An interrupted installation takes precedence over whatever the directory holds.
        inspectTransaction(target, transaction, cancel);
        return;
    }
    inspectInstallDirectory(target, cancel, productId, isWindows);
}

std::uint64_t scanTree(const fs::path& directory, const std::atomic<bool>& cancel) {
    std::error_code error;
    fs::recursive_directory_iterator walk(directory, error);
    if (error) {
        throw fs::filesystem_error("recursive_directory_iterator::recursive_directory_iterator",
                                   directory, error);
    }
    std::uint64_t total = 0;
    for (; walk != fs::recursive_directory_iterator(); walk.increment(error)) {
        if (error) {
            throw fs::filesystem_error("recursive_directory_iterator::operator++", directory,
                                       error);
        }
        checkPreflightCancel(cancel);
        const fs::directory_entry& entry = *walk;
        if (isReparsePoint(entry.path())) {
            throw linkInTree();
        }
        const fs::file_status status = entry.status(error);
        if (error) {
            throw fs::filesystem_error("directory_entry::status", entry.path(), error);
        }
        if (fs::is_regular_file(status)) {
            const std::uintmax_t size = entry.file_size(error);
            if (error) {
                throw fs::filesystem_error("directory_entry::file_size", entry.path(), error);
            }
            total = addBytes(total, size);
        } else if (!fs::is_directory(status)) {
            throw specialFileInTree();
        }
    }
    if (error) {
        throw fs::filesystem_error("recursive_directory_iterator::operator++", directory, error);
    }
    return total;
}

}  // namespace installer
