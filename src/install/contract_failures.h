#pragma once

#include "foundation/preflight_error.h"

// Every failure the package contract, the install record and the installed-file checks raise.
namespace installer::contract_failures {

// Any fault found while parsing the embedded contract, whatever its cause.
inline PreflightError contractInvalid() {
    return {"install-contract", "安装包内嵌文件合同无效。", false};
}
// A member name, a product identifier or an install record refused outside the parser.
inline PreflightError productOrContractInvalid() {
    return {"install-contract", "安装包产品、版本或文件合同无效。", false};
}
inline PreflightError memberLinked() {
    return {"install-path", "安装路径含链接或重解析点。", false};
}
inline PreflightError memberNotStandaloneFile() {
    return {"install-path", "安装成员必须为独立普通文件。", false};
}
inline PreflightError testNotIsolated() {
    return {"test-isolation", "测试产品仅允许安装到 KestrinInstallerTest 隔离目录下。", false};
}
inline PreflightError argumentsTooLong() {
    return {"path-invalid", "安装目录超出 NSIS 参数长度预算。", false};
}
inline PreflightError installDirectoryNotText() {
    return {"path-invalid", "请输入有效的绝对安装目录。", false};
}
inline PreflightError installedFileMismatch() {
    return {"installed-mismatch", "落地文件大小或 SHA-256 与签名包合同不符。", false};
}
inline PreflightError installRecordMismatch() {
    return {"installed-mismatch", "落地版本或拥有文件记录不匹配。", false};
}

}  // namespace installer::contract_failures
