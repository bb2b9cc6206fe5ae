#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/checked_install_location.h"

// The package contract carried inside the signed package, and the install record the package
// leaves in the install directory. Pure operations on them plus the checks of installed files.
// No shared state: any thread (the install worker in practice). All failures are PreflightError
// unless a function names a std::filesystem::filesystem_error.
namespace installer {

// One file of the package: a relative member path with "/" separators, its SHA-256 (64 lower-case
// hexadecimal characters) and its size in bytes (at most 2^53 - 1).
struct ContractMember {
    std::string name;
    std::string sha256;
    std::uint64_t bytes = 0;
};

// A validated contract. Lists keep the order of the document; previousPublishersSha256 is empty
// when the document has no such key.
struct PackageContract {
    std::string product, version, entry, publisherSha256;
    std::vector<ContractMember> files, archives;
    std::vector<std::string> previousPublishersSha256;
};

// Parses and validates the contract text (UTF-8 JSON, at most 1 MiB, checked before parsing; at
// most 8 levels deep; no key repeated in any object; exactly the known keys). Member names are
// compared for duplicates after locale-independent lower-casing, so the result never depends on
// the process locale. Every failure, the JSON library's included, raises "install-contract"
// "安装包内嵌文件合同无效。" (not retryable); nothing else escapes. Does not block.
PackageContract parseContract(std::string_view text);

// The member-name rule: 1..700 bytes, no leading or trailing "/", none of \ : CR LF TAB " < > | ?
// * or NUL, and each "/"-separated component non-empty, not "." or "..", not ending in "." or a
// space, not a reserved device name. Raises "install-contract" "安装包产品、版本或文件合同无效。".
void checkMemberName(std::string_view name);

// The path and every existing ancestor are no link or reparse point, else "install-path"
// "安装路径含链接或重解析点。" (and what isReparsePoint raises). With requireRegularFile, the
// path (links followed) must be a regular file with exactly one hard link, else "install-path"
// "安装成员必须为独立普通文件。" (also for a missing path). A status that cannot be read for
// another reason than absence raises filesystem_error "status"; an unreadable link count raises
// filesystem_error "hard_link_count". Blocks for a few file-system calls.
void checkInstallMember(const std::filesystem::path& path, bool requireRegularFile);

// The test product may only be installed below a directory named exactly "KestrinInstallerTest"
// (any component of installDirectory, case-sensitive). Raises "install-contract"
// "安装包产品、版本或文件合同无效。" for an unknown product and "test-isolation"
// "测试产品仅允许安装到 KestrinInstallerTest 隔离目录下。". Reads nothing from disk.
void checkTestIsolation(std::string_view productId, const std::filesystem::path& installDirectory);

// The package installer's command line for a silent install into the checked location (its
// Windows text): "/S /D=" + directory, unquoted, last. The location rules were applied when the
// location was checked; raises "path-invalid" "安装目录超出 NSIS 参数长度预算。" beyond 900
// UTF-16 code units. Reads nothing from disk.
std::wstring buildNsisArguments(const CheckedInstallLocation& installDirectory);

// The files an installation owns: the contract's files in order, then
// "installer-maintenance.exe", then "uninstall.exe". Archives are not owned.
std::vector<std::string> ownedFileNames(const PackageContract& contract);

// The exact bytes the install record must hold for this contract: one compact JSON object
// {"owned_files":[...],"product":...,"schema_version":1,"version":...}, no trailing newline.
std::string installRecordText(const PackageContract& contract);

// Checks each file of the contract, in order, inside installDirectory: a standalone regular file
// (checkInstallMember), its size, then its SHA-256. A file whose size differs is never read.
// Raises "installed-mismatch" "落地文件大小或 SHA-256 与签名包合同不符。", what
// checkInstallMember and sha256File raise, "space-overflow" when the sizes do not add up in 64
// bits, and filesystem_error "file_size". progress (may be empty) receives the completed
// fraction of all file bytes in [0, 1] while hashing; never called when the total is 0.
// Worker thread; blocks on file reads.
void verifyInstalledMembers(const std::filesystem::path& installDirectory,
                            const PackageContract& contract,
                            const std::function<void(double)>& progress);

// The install record in installDirectory must equal installRecordText(contract) byte for byte.
// Raises what checkInstallMember raises, filesystem_error "file_size" (size unreadable) or "read"
// (contents unreadable), "install-contract" "安装包产品、版本或文件合同无效。" for a record over
// 1 MiB, and "installed-mismatch" "落地版本或拥有文件记录不匹配。". Worker thread; blocks.
void verifyInstallRecord(const std::filesystem::path& installDirectory,
                         const PackageContract& contract);

}  // namespace installer
