/*
 * Builds the errors of the package checks, one function per failure, so that code, message and
 * retry flag are set together in one place. The code alone does not identify a failure:
 * "install-contract" stands for five of them, three retryable and two not, so whoever decides
 * about a retry must read the flag.
 */
#pragma once

#include "foundation/preflight_error.h"

// Every failure the package lock, the artifact re-check and the signature, version-resource and
// signed-contract checks raise.
namespace installer::signature_failures {

inline PreflightError snapshotOfOtherProduct() {
    return {"install-contract", "下载快照产品身份不符。", true};
}
inline PreflightError artifactMissing() {
    return {"artifact-changed", "安装成员已缺失，请重新下载。", true};
}
inline PreflightError artifactBusy() {
    return {"artifact-busy", "制品被写入或无法锁定，拒绝执行。", true};
}
inline PreflightError installerMissing() {
    return {"install-contract", "缺少唯一安装程序。", true};
}
inline PreflightError packageInvalid() {
    return {"install-contract", "安装包产品、版本或文件合同无效。", false};
}
// Shares its code with artifactMissing; only the message tells an altered file from a missing one.
inline PreflightError artifactAltered() {
    return {"artifact-changed", "执行前安装制品缺损或已改变，请重新下载。", true};
}
inline PreflightError signedFileUnreadable() {
    return {"signature-read", "无法锁定待验签文件。", true};
}
inline PreflightError signatureInvalid() {
    return {"signature-invalid", "安装程序代码签名或系统信任链验证失败。", false};
}
inline PreflightError publisherUnconfigured() {
    return {"publisher-unconfigured", "发布者信任身份尚未配置，拒绝执行。", false};
}
inline PreflightError publisherMismatch() {
    return {"publisher-mismatch", "代码签名有效，但发布者身份不匹配。", false};
}
inline PreflightError versionResourceMissing() {
    return {"package-version", "签名完整包缺少产品版本资源。", true};
}
inline PreflightError versionTranslationsMissing() {
    return {"package-version", "签名完整包版本资源没有语言表。", true};
}
// Not retryable, unlike the other two "package-version" errors: those report a missing part of the
// resource, this one a product or version that differs.
inline PreflightError versionMismatch() {
    return {"package-version", "签名完整包产品或版本与本次固定快照不一致。", false};
}
inline PreflightError maintenanceProgramUnreadable() {
    return {"signature-read", "无法锁定签名维护程序。", true};
}
inline PreflightError contractUnreadable() {
    return {"install-contract", "无法读取签名包文件合同。", true};
}
inline PreflightError contractIdentityMismatch() {
    return {"install-contract", "签名包内嵌产品与发布者不匹配。", false};
}

}  // namespace installer::signature_failures
