/*
 * Builds PreflightError values and throws none of them: the caller picks a function, which pairs a
 * stable code with a message and a retry flag. The install service compares the code, for instance
 * to tell a cancelled run from a failed one, while the message goes to the user after decoding
 * from UTF-8. The flag belongs to the single failure and not to its code, since one code can
 * appear with both values. The service also offers a retry when isLocationFailure accepts the
 * code, so false here does not by itself rule one out.
 */
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "foundation/failure_codes.h"
#include "foundation/preflight_error.h"
#include "preflight/preflight_failures.h"

// The install layer's failure table: the codes only it raises (and the ones the package installer
// reports in its diagnostics), then every failure it raises with its message and retry flag.
// Failures it shares with other layers are in foundation/failure_codes.h.
namespace installer::install_failures {

using namespace failure_code;

// Shared by failures with different retry flags: contractInvalid is final, while
// contractUnreadable and installerMissing may be retried.
inline constexpr std::string_view kInstallContract = "install-contract";
inline constexpr std::string_view kInstallPath = "install-path";
inline constexpr std::string_view kTestIsolation = "test-isolation";
// Wrong contents are final under this code, but memberMissing uses it with retry set, because a
// repair with the same package can restore the file.
inline constexpr std::string_view kInstalledMismatch = "installed-mismatch";
inline constexpr std::string_view kInstalledBusy = "installed-busy";
inline constexpr std::string_view kInstalledVersion = "installed-version";
inline constexpr std::string_view kAuthorizationDenied = "authorization-denied";
// No function below builds this code: the service writes it straight into the status when the
// installer's exit code is 1, a run that carries no error.
inline constexpr std::string_view kAuthorizationCancelled = "authorization-cancelled";
inline constexpr std::string_view kInstallStart = "install-start";
inline constexpr std::string_view kInstallWait = "install-wait";
inline constexpr std::string_view kInstallPermission = "install-permission";
inline constexpr std::string_view kInstallFailed = "install-failed";
inline constexpr std::string_view kArtifactBusy = "artifact-busy";
inline constexpr std::string_view kSignatureRead = "signature-read";
// Final when signatureInvalid raises it, retryable when publisherUnverified does.
inline constexpr std::string_view kSignatureInvalid = "signature-invalid";
inline constexpr std::string_view kPublisherUnconfigured = "publisher-unconfigured";
inline constexpr std::string_view kPublisherMismatch = "publisher-mismatch";
inline constexpr std::string_view kPackageVersion = "package-version";
// The package installer's exit codes.
inline constexpr std::string_view kInstallExit = "install-exit";
inline constexpr std::string_view kAppBusy = "app-busy";
inline constexpr std::string_view kInstallBusy = "install-busy";
inline constexpr std::string_view kInstallPrepare = "install-prepare";
inline constexpr std::string_view kInstallExtract = "install-extract";
inline constexpr std::string_view kInstallApply = "install-apply";
inline constexpr std::string_view kPathPermission = "path-permission";
inline constexpr std::string_view kRecoveryInvalid = "recovery-invalid";
inline constexpr std::string_view kVcRepair = "vc-repair";
inline constexpr std::string_view kVcRuntime = "vc-runtime";
inline constexpr std::string_view kRegistration = "registration";
// Written by the package installer into its diagnostics: its own recovery failed, so running it
// again may succeed.
inline constexpr std::string_view kRecoveryFailed = "recovery-failed";

// The package contract, the install record and the installed-file checks.

// Any fault found while parsing the embedded contract, whatever its cause.
inline PreflightError contractInvalid() {
    return {kInstallContract, "安装包内嵌文件合同无效。", false};
}
// A member name, a product identifier or an install record refused outside the parser.
inline PreflightError productOrContractInvalid() {
    return {kInstallContract, "安装包产品、版本或文件合同无效。", false};
}
inline PreflightError memberLinked() {
    return {kInstallPath, "安装路径含链接或重解析点。", false};
}
inline PreflightError memberNotStandaloneFile() {
    return {kInstallPath, "安装成员必须为独立普通文件。", false};
}
inline PreflightError testNotIsolated() {
    return {kTestIsolation, "测试产品仅允许安装到 KestrinInstallerTest 隔离目录下。", false};
}
inline PreflightError argumentsTooLong() {
    return {kPathInvalid, "安装目录超出 NSIS 参数长度预算。", false};
}
inline PreflightError installedFileMismatch() {
    return {kInstalledMismatch, "落地文件大小或 SHA-256 与签名包合同不符。", false};
}
inline PreflightError installRecordMismatch() {
    return {kInstalledMismatch, "落地版本或拥有文件记录不匹配。", false};
}

// Starting and waiting for the package installer, and checking the directory its diagnostics and
// recovery files live in.

// Windows refused to run the installer with administrator rights (errors 5, 740, 1260).
inline PreflightError authorizationDenied(int windowsError) {
    // The number is written in decimal, so error 5 reads "错误 5". Retry is allowed because another
    // account or a changed policy can lift the refusal.
    return {kAuthorizationDenied,
            "Windows 未允许以管理员身份运行安装包（错误 " + std::to_string(windowsError) +
                "）。请使用有安装权限的账户；受组织管理的电脑请联系 IT。",
            true};
}
inline PreflightError installStart(int windowsError) {
    return {kInstallStart,
            "无法启动完整安装包，Windows 错误 " + std::to_string(windowsError) +
                "。请保留此错误码，确认系统允许执行已签名的安装包后重试。",
            true};
}
inline PreflightError noProcessHandle() {
    return {kInstallStart, "系统没有返回安装进程句柄。", true};
}
inline PreflightError installWait() {
    return {kInstallWait, "无法读取安装进程结果。", true};
}
inline PreflightError permissionUnreadable() {
    return {kInstallPermission, "无法验证恢复目录权限。", true};
}
// Retryable like permissionUnreadable, but here the directory was judged and refused, not merely
// unreadable.
inline PreflightError directoryNotProtected() {
    return {kInstallPermission, "恢复目录不是受保护的管理员目录，拒绝使用。", true};
}

// Starting the installed application and waiting for its window. None is retryable as such: the
// install service offers its own launch retry.
inline PreflightError launchNotStarted(int windowsError) {
    // Raised before any process is held, so a later launch() starts the program afresh.
    return {kLaunchFailed, "应用未能启动，Windows 错误 " + std::to_string(windowsError) + "。",
            false};
}
inline PreflightError launchExitedBeforeWindow(std::uint32_t exitCode) {
    // The unsigned code prints in decimal: a crash with status 0xC0000005 reads 3221225477, not a
    // negative number.
    return {kLaunchFailed,
            "应用在显示窗口前退出，Windows 退出码 " + std::to_string(exitCode) + "。", false};
}
inline PreflightError launchStillStarting() {
    // The promise to check the same process holds because launch() throws this without resetting
    // the process it keeps.
    return {kLaunchFailed, "应用进程仍在启动。点击重试可再次检查同一进程。", false};
}

// The package lock, the artifact re-check and the signature, version-resource and signed-contract
// checks.
inline PreflightError snapshotOfOtherProduct() {
    return {kInstallContract, "下载快照产品身份不符。", true};
}
inline PreflightError artifactMissing() {
    // The code artifact-changed covers a missing file here, an altered one in artifactAltered and
    // missing volumes in packagePartsMissing; all three messages point to a new download.
    return {kArtifactChanged, "安装成员已缺失，请重新下载。", true};
}
inline PreflightError artifactBusy() {
    return {kArtifactBusy, "制品被写入或无法锁定，拒绝执行。", true};
}
inline PreflightError installerMissing() {
    return {kInstallContract, "缺少唯一安装程序。", true};
}
inline PreflightError artifactAltered() {
    return {kArtifactChanged, "执行前安装制品缺损或已改变，请重新下载。", true};
}
inline PreflightError signedFileUnreadable() {
    return {kSignatureRead, "无法锁定待验签文件。", true};
}
// A bad signature, an unconfigured publisher and a valid signature by another publisher are kept
// apart, so that the message names the cause. None of the three is marked retryable.
inline PreflightError signatureInvalid() {
    return {kSignatureInvalid, "安装程序代码签名或系统信任链验证失败。", false};
}
inline PreflightError publisherUnconfigured() {
    return {kPublisherUnconfigured, "发布者信任身份尚未配置，拒绝执行。", false};
}
inline PreflightError publisherMismatch() {
    return {kPublisherMismatch, "代码签名有效，但发布者身份不匹配。", false};
}
inline PreflightError versionResourceMissing() {
    return {kPackageVersion, "签名完整包缺少产品版本资源。", true};
}
inline PreflightError versionTranslationsMissing() {
    return {kPackageVersion, "签名完整包版本资源没有语言表。", true};
}
inline PreflightError versionMismatch() {
    // Final, while a missing version resource or translation table is retryable: here the values
    // differ from the pinned snapshot.
    return {kPackageVersion, "签名完整包产品或版本与本次固定快照不一致。", false};
}
inline PreflightError maintenanceProgramUnreadable() {
    return {kSignatureRead, "无法锁定签名维护程序。", true};
}
inline PreflightError contractUnreadable() {
    return {kInstallContract, "无法读取签名包文件合同。", true};
}
inline PreflightError contractIdentityMismatch() {
    return {kInstallContract, "签名包内嵌产品与发布者不匹配。", false};
}

// The install service.
inline PreflightError installCancelled() {
    // The service compares this code to show Cancelled in place of Error, so a different code here
    // would turn a user's cancel into a failure.
    return {kCancelled, "已取消安装。", false};
}
inline PreflightError installFailed() {
    // Used when installWorker catches another std::exception; the exception's own text is dropped,
    // so the user sees only this message.
    return {kInstallFailed, "安装或落地核验失败；请保留恢复记录并重试。", true};
}
inline PreflightError launchUnconfirmed() {
    // The launchWorker counterpart of installFailed. The service puts "文件已安装。" in front, so the
    // text speaks only of the start.
    return {kLaunchFailed, "无法确认应用启动，请从安装目录打开。", false};
}

// Checking what the package installer left in the install directory.
inline PreflightError memberMissing(const std::string& directoryText, const std::string& name) {
    // Both strings go into the message unchanged and the service later decodes it as UTF-8, so
    // callers must pass UTF-8, not the system code page.
    return {kInstalledMismatch,
            "安装程序已结束，但所选目录 " + directoryText + " 缺少 " + name +
                "。请确认安装位置，并用同版完整包修复该目录。",
            true};
}
inline PreflightError memberBusy() {
    return {kInstalledBusy, "无法锁定落地文件以核验并启动。", true};
}
inline PreflightError versionDiffers() {
    return {kInstalledVersion, "实际安装版本与本次固定版本不一致。", true};
}

// The package installer's exit codes.
inline PreflightError installerExited(std::uint32_t exitCode) {
    return {kInstallExit, "完整安装包返回失败（" + std::to_string(exitCode) + "）。请重试恢复。",
            true};
}
inline PreflightError filesInUse() {
    return {kAppBusy, "安装文件正在使用。请保存工程并关闭占用文件的程序，再点击重试。", true};
}
inline PreflightError anotherInstallRunning() {
    return {kInstallBusy, "另一项安装或卸载正在进行。请等它完成后点击重试。", true};
}
inline PreflightError prepareFailed() {
    return {kInstallPrepare,
            "无法准备安装目录或恢复上次安装。请确认目录可写，并使用同一版本安装包重试。", true};
}
inline PreflightError extractFailed() {
    return {kInstallExtract, "无法解包安装文件。请检查系统临时目录和安装盘的可用空间后重试。",
            true};
}
inline PreflightError applyFailed() {
    return {kInstallApply,
            "安装文件校验、替换或系统登记失败。请保存工程并关闭Vantrell企业版后重试。", true};
}
inline PreflightError filesDifferFromRecord() {
    // The message offers another location, so this stays retryable although the files found are
    // left as they are.
    return {kInstalledUnknown,
            "安装目录中的文件与安装记录不符。点击重试可更换安装位置，原有文件将保留。", true};
}
inline PreflightError packageNeedsNewerSystem() {
    return {kOsTooOld, "此完整包需要原生 x64 的 Windows 10 1809 或更高版本。", false};
}
inline PreflightError packageNeedsLocalNtfs() {
    return {kPathVolume, "请为安装文件选择本机 NTFS 目录，并避免过长的路径。", true};
}
inline PreflightError permissionsNotKept() {
    return {kPathPermission, "安装目录无法保存所需管理员权限，请选择其他 NTFS 目录。", true};
}
inline PreflightError packageSpaceInsufficient() {
    return {kSpaceInsufficient, "系统临时卷或目标卷可用空间不足，请释放空间或更换目录。", true};
}
inline PreflightError packagePartsMissing() {
    return {kArtifactChanged, "完整包缺少同版分卷或分卷摘要不符。点击重试可重新下载。", true};
}
inline PreflightError recoveryRecordInvalid() {
    // Not retryable because the message asks for the original version's package, which running
    // this one again does not supply.
    return {kRecoveryInvalid,
            "上次安装的恢复记录未通过验证。请保留原安装目录并使用原版本完整包恢复。", false};
}
inline PreflightError higherVersionInstalled() {
    return {kDowngrade, "该目录已安装更高版本。请选择对应版本或新的安装位置。", false};
}
inline PreflightError runtimeRepairNeeded() {
    // Differs from runtimeInstallFailed, which has a Windows error to show; here parts are still
    // missing and the message tells the user where to repair them.
    return {kVcRepair,
            "微软 x64 运行库仍有缺件。请在系统“已安装的应用”中修复对应的 Microsoft Visual "
            "C++ x64，再重试。",
            true};
}
inline PreflightError publisherUnverified() {
    // Retryable, unlike signatureInvalid with the same code, because the clock or certificate
    // updates named in the message can be corrected.
    return {kSignatureInvalid,
            "系统无法验证安装文件的发布者。请检查系统时间、证书更新和官方文件来源。", true};
}
inline PreflightError registrationFailed() {
    return {kRegistration, "无法登记应用或写入公共快捷方式。请检查系统策略及权限。", true};
}
inline PreflightError runtimeInstallFailed(std::uint32_t windowsError) {
    return {kVcRuntime,
            "Microsoft Visual C++ 运行库安装失败（" + std::to_string(windowsError) +
                "）。请修复微软 x64 运行库后重试。",
            true};
}

}  // namespace installer::install_failures
