#pragma once

#include <atomic>
#include <filesystem>
#include <functional>
#include <optional>
#include <vector>

#include "foundation/checked_install_location.h"
#include "foundation/download_result.h"
#include "foundation/product_identity.h"
#include "platform/file_hold.h"

// The last check before the package installer runs: every downloaded file is held against
// writers, re-checked against the pinned snapshot, the installer's signature, publisher and
// version resource are checked, and the install location, plan and free space are checked again.
// The files are verified where they will run: in the cache's payload directory, which (with the
// cache root and every directory above) must pass the secure-path rule, so that nobody else can
// swap a file or a directory above it between the check and the package's own reads.
// Install worker thread; blocks on file reads, hashing and the trust check.
namespace installer {

// What a successful verification leaves to the run of the package installer: the installer's
// path and one hold per downloaded file, in the order of package.files. The holds stay until the
// installer has finished; dropping the value releases them.
struct VerifiedPackage {
    std::filesystem::path installerPath;
    std::vector<platform::FileHold> artifactHolds;
    std::filesystem::path cacheRoot;  // the snapshot's target.cache_dir, for messages
    // The snapshot's install directory as its Windows text, checked once for this installation:
    // what the package installer's command line takes. Always set by verifyPackage.
    std::optional<CheckedInstallLocation> installLocation;

    // True while every held file is still exactly the one that was verified.
    bool unchanged() const;

    // The check made immediately before the package installer starts: every held file is still
    // the verified one and still lies where no other user can change it or a directory above
    // it. Raises "artifact-changed" "执行前安装制品缺损或已改变，请重新下载。" (retryable) and
    // the "cache-invalid" of requireSecureCachePath.
    void requireUnchanged() const;
};

// Re-checks the downloaded files against the snapshot: the package kind (windows/x64/nsis, or
// macos/arm64|x86_64/dmg with one file), one absolute path per file, all in one directory, named
// as the snapshot names them, each a standalone regular file (checkInstallMember) whose size and
// SHA-256 match. Sizes are compared before hashing. Raises "install-contract"
// "安装包产品、版本或文件合同无效。" (not retryable), "artifact-changed"
// "执行前安装制品缺损或已改变，请重新下载。" (retryable), what checkInstallMember, addBytes and
// sha256File raise ("cancelled" among them), and filesystem_error "file_size". `progress` (may
// be empty) receives the hashed fraction of all file bytes in [0, 1].
void verifyArtifacts(const DownloadResult& download, const std::atomic<bool>& cancel,
                     const std::function<void(double)>& progress);

// The whole check. Raises "install-contract" "下载快照产品身份不符。" (retryable) for a missing
// snapshot or one of another product, what checkTestIsolation raises, "artifact-changed"
// "安装成员已缺失，请重新下载。" (retryable) for a missing file, what checkInstallMember raises,
// "install-contract" "安装包产品、版本或文件合同无效。" (not retryable) for a file that does not
// lie below the snapshot's cache root, the "cache-invalid" of requireSecureCachePath for a file
// another user could swap,
// "artifact-busy" "制品被写入或无法锁定，拒绝执行。" (retryable) for a file another process
// has open for writing or that cannot be opened, what verifyArtifacts, verifyPublisher and
// checkVersionResource raise, "install-contract" "缺少唯一安装程序。" (retryable) without an
// installer file, "artifact-changed" "执行前安装制品缺损或已改变，请重新下载。" when a held file
// changed during the check, and what probeHostPlatform, checkInstallLocation, resolveTarget,
// installPlan ("downgrade"), checkSpace and buildNsisArguments raise for the fresh install target
// ("path-invalid" "请输入有效的绝对安装目录。" when the target has no Windows text). Every hold
// taken is released when it raises.
VerifiedPackage verifyPackage(const DownloadResult& download, const std::atomic<bool>& cancel,
                              const ProductIdentity& identity,
                              const std::vector<std::filesystem::path>& extraTrustedRoots,
                              const std::function<void(double)>& progress);

}  // namespace installer
