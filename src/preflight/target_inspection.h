#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <string_view>

#include "foundation/preflight_records.h"

// What an install directory already holds: an interrupted installation (its recovery transaction
// directory exists beside it), an installation of the product (a valid install record inside
// it), nothing, or foreign content that must not be overwritten. Reads only; writes nothing.
namespace installer {

// Fills target.existing_bytes and target.installed_version for target.install_dir (already set,
// weakly canonical). With a transaction directory beside it, the recovery journal decides and
// the install record is not read; otherwise the install record does. `isWindows` allows an
// installation that carries the maintenance program to miss other owned files.
// Raises (none retryable):
//   "path-link" "安装目录不能经过符号链接或重解析点。" - transaction directory or journal behind
//     a link;
//   "installed-unknown" "恢复记录无效。" - journal not a regular file or over 4 MiB;
//   "installed-unknown" "恢复记录无效，请保留现场。" - journal unreadable or for another target;
//   "installed-unknown" "安装目录已有内容，但缺少有效的产品安装记录。请选择空目录。" - a
//     non-empty directory without a usable record file;
//   "installed-unknown" "已有产品安装记录无效，拒绝覆盖。" - a PreflightError while checking the
//     record (a link, a byte-sum overflow);
//   "installed-unknown" "已有产品安装记录或拥有文件无效，拒绝覆盖。" - record structure or owned
//     files invalid, duplicate or missing, or the record or an owned file not a lone regular
//     file (another hard link to it would take the package's writes);
//   "cancelled" "已取消预检。" - `cancel` set; what scanTree raises for the transaction
//   directory; std::filesystem::filesystem_error for file-system failures outside the record
//   check. Worker thread; blocks on the disk.
void inspectTarget(InstallTarget& target, const std::atomic<bool>& cancel,
                   std::string_view productId, bool isWindows);

// Total bytes of the regular files below `directory`, walked recursively without following
// links. Raises "cache-invalid" "缓存包含链接或重解析点。" for a link or reparse point,
// "cache-invalid" "缓存包含特殊文件。" for anything neither a regular file nor a directory,
// "cancelled" when `cancel` is set, the "space-overflow" of addBytes, and
// std::filesystem::filesystem_error of the walk ("recursive_directory_iterator::..." ,
// "directory_entry::status", "directory_entry::file_size"). Any thread; blocks on the disk.
std::uint64_t scanTree(const std::filesystem::path& directory, const std::atomic<bool>& cancel);

}  // namespace installer
