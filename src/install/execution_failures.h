#pragma once

#include <string>

#include "foundation/preflight_error.h"

// Every failure starting and waiting for the package installer, and checking the directory its
// diagnostics and recovery files live in, raises.
namespace installer::execution_failures {

// Windows refused to run the installer with administrator rights (errors 5, 740, 1260).
inline PreflightError authorizationDenied(int windowsError) {
    return {"authorization-denied",
            "Windows 未允许以管理员身份运行安装包（错误 " + std::to_string(windowsError) +
                "）。请使用有安装权限的账户；受组织管理的电脑请联系 IT。",
            true};
}
inline PreflightError installStart(int windowsError) {
    return {"install-start",
            "无法启动完整安装包，Windows 错误 " + std::to_string(windowsError) +
                "。请保留此错误码，确认系统允许执行已签名的安装包后重试。",
            true};
}
inline PreflightError noProcessHandle() {
    return {"install-start", "系统没有返回安装进程句柄。", true};
}
inline PreflightError installWait() {
    return {"install-wait", "无法读取安装进程结果。", true};
}
inline PreflightError permissionUnreadable() {
    return {"install-permission", "无法验证恢复目录权限。", true};
}
inline PreflightError directoryNotProtected() {
    return {"install-permission", "恢复目录不是受保护的管理员目录，拒绝使用。", true};
}

}  // namespace installer::execution_failures
