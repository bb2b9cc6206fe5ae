#pragma once

#include <filesystem>

namespace installer {

// Refuses a directory that someone other than the administrators may change: the package
// installer's diagnostics directory and a recovery transaction directory are trusted only then.
// Raises what checkInstallMember raises for a link or reparse point on the way ("install-path"),
// "install-permission" "无法验证恢复目录权限。" when owner or access list cannot be read, and
// "install-permission" "恢复目录不是受保护的管理员目录，拒绝使用。" (both retryable). Any thread;
// a few file-system calls.
void checkProtectedDirectory(const std::filesystem::path& directory);

}  // namespace installer
