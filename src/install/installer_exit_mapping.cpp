#include "install/installer_exit_mapping.h"

#include <string>

namespace installer {

namespace {

PreflightError genericExit(std::uint32_t exitCode) {
    return {"install-exit", "完整安装包返回失败（" + std::to_string(exitCode) + "）。请重试恢复。",
            true};
}

PreflightError tableRow(std::uint32_t exitCode) {
    switch (exitCode) {
        case 32:
            return {"app-busy", "安装文件正在使用。请保存工程并关闭占用文件的程序，再点击重试。",
                    true};
        case 1618:
        case 0x80070652u:
            return {"install-busy", "另一项安装或卸载正在进行。请等它完成后点击重试。", true};
        case 61001:
            return {"install-prepare",
                    "无法准备安装目录或恢复上次安装。请确认目录可写，并使用同一版本安装包重试。",
                    true};
        case 61002:
            return {"install-extract",
                    "无法解包安装文件。请检查系统临时目录和安装盘的可用空间后重试。", true};
        case 61003:
            return {"install-apply",
                    "安装文件校验、替换或系统登记失败。请保存工程并关闭Vantrell企业版后重试。",
                    true};
        case 61004:
            return {"installed-unknown",
                    "安装目录中的文件与安装记录不符。点击重试可更换安装位置，原有文件将保留。",
                    true};
        case 61005:
            return {"os-too-old", "此完整包需要原生 x64 的 Windows 10 1809 或更高版本。", false};
        case 61006:
            return {"path-volume", "请为安装文件选择本机 NTFS 目录，并避免过长的路径。", true};
        case 61007:
            return {"path-permission", "安装目录无法保存所需管理员权限，请选择其他 NTFS 目录。",
                    true};
        case 61008:
            return {"space-insufficient", "系统临时卷或目标卷可用空间不足，请释放空间或更换目录。",
                    true};
        case 61009:
            return {"artifact-changed", "完整包缺少同版分卷或分卷摘要不符。点击重试可重新下载。",
                    true};
        case 61010:
            return {"recovery-invalid",
                    "上次安装的恢复记录未通过验证。请保留原安装目录并使用原版本完整包恢复。",
                    false};
        case 61011:
            return {"downgrade", "该目录已安装更高版本。请选择对应版本或新的安装位置。", false};
        case 61012:
            return {"vc-repair",
                    "微软 x64 运行库仍有缺件。请在系统“已安装的应用”中修复对应的 Microsoft Visual "
                    "C++ x64，再重试。",
                    true};
        case 61013:
            return {"signature-invalid",
                    "系统无法验证安装文件的发布者。请检查系统时间、证书更新和官方文件来源。", true};
        case 61014:
            return {"registration", "无法登记应用或写入公共快捷方式。请检查系统策略及权限。", true};
        default:
            break;
    }
    if ((exitCode >> 16) == 0x8007u) {
        return {"vc-runtime",
                "Microsoft Visual C++ 运行库安装失败（" + std::to_string(exitCode & 0xFFFFu) +
                    "）。请修复微软 x64 运行库后重试。",
                true};
    }
    return genericExit(exitCode);
}

}  // namespace

PreflightError mapInstallerExit(std::uint32_t exitCode, const PreflightResult* snapshot,
                                const std::optional<InstallerDiagnostics>& diagnostics) {
    const PreflightError base = snapshot == nullptr || snapshot->package.platform != "windows"
                                    ? genericExit(exitCode)
                                    : tableRow(exitCode);
    if (!diagnostics || diagnostics->message.empty()) {
        return base;
    }
    return {diagnostics->code == "temp-space-insufficient" ? diagnostics->code : base.code,
            diagnostics->message, base.retryable || diagnostics->code == "recovery-failed"};
}

}  // namespace installer
