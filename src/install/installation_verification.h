#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "foundation/download_result.h"
#include "foundation/product_identity.h"
#include "install/package_contract.h"
#include "platform/file_hold.h"

namespace installer {

// What a verified installation leaves: the contract read from the installed maintenance program,
// one hold per owned file (maintenance program first, then the contract's order, then the
// install record), and the install directory's canonical identity at the time of the check.
// Dropping the value releases the holds.
struct VerifiedInstallation {
    PackageContract contract;
    std::vector<platform::FileHold> installedHolds;
    std::string installedIdentity;

    // True while every held file is still exactly the one that was verified.
    bool unchanged() const;
};

// Verifies the installation in the snapshot's target.install_dir after the package installer
// reported success: holds "installer-maintenance.exe", reads the contract signed into it
// (readSignedContract with `identity` and `extraTrustedRoots`), requires its version to be the
// pinned one, holds every other owned file and ".kestrin-vantrell-install.json", checks every
// file's size and SHA-256 (verifyInstalledMembers, `progress` may be empty), the install record
// byte for byte (verifyInstallRecord), and the publisher of the entry program and of
// "uninstall.exe" (verifyPublisher). Raises "installed-mismatch" "安装程序已结束，但所选目录
// <dir> 缺少 <name>。请确认安装位置，并用同版完整包修复该目录。" (retryable) for a missing owned
// file, "installed-busy" "无法锁定落地文件以核验并启动。" (retryable) for one that cannot be held
// (open for writing elsewhere), "installed-version" "实际安装版本与本次固定版本不一致。"
// (retryable), "install-contract" "下载快照产品身份不符。" (retryable) without a snapshot,
// filesystem_error "exists" when a file's status cannot be read, and what readSignedContract,
// checkInstallMember, verifyInstalledMembers, verifyInstallRecord, verifyPublisher and
// directoryIdentity raise. Every hold taken is released when it raises.
// Install worker thread; blocks on file reads, hashing and the trust checks.
VerifiedInstallation verifyInstallation(const DownloadResult& download,
                                        const ProductIdentity& identity,
                                        const std::vector<std::filesystem::path>& extraTrustedRoots,
                                        const std::function<void(double)>& progress);

}  // namespace installer
