/*
 * Tests mapInstallerExit, which turns a package's exit code into the error shown to the user. The
 * code picks a table entry, but only when the snapshot is for Windows; otherwise the result is a
 * generic failure. Diagnostics from the package's log are applied on top of that entry and can
 * change its message, its code and whether a retry is offered. The tests take these layers one at
 * a time.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "install/exit_class.h"
#include "install/installer_exit_mapping.h"

namespace installer {
namespace {

// The platform is the only field set, and it is enough for the mapping to choose the Windows
// table.
PreflightResult windowsSnapshot() {
    PreflightResult snapshot;
    snapshot.package.platform = "windows";
    return snapshot;
}

// One exit code with the code, full message and retry flag expected for it when there are no
// diagnostics.
struct ExitRow {
    std::uint32_t exitCode;
    std::string code;
    std::string message;
    bool retryable;
};

TEST(InstallerExitMapping, EveryExitCodeOfThePackageHasItsOwnFailure) {
    // Besides the named codes, the rows probe the edges. 61000 and 61015 lie just outside 61001 to
    // 61014 and stay generic. 0x80070652 carries 1618 in its low 16 bits and maps like it, ahead
    // of the runtime rule for other 0x8007 codes, whose message shows only the low half:
    // 0x80070005 gives 5. 0x80080005 has another upper half, so it is generic and printed whole as
    // 2148007941.
    const std::vector<ExitRow> rows = {
        {32, "app-busy", "安装文件正在使用。请保存工程并关闭占用文件的程序，再点击重试。", true},
        {1618, "install-busy", "另一项安装或卸载正在进行。请等它完成后点击重试。", true},
        {0x80070652u, "install-busy", "另一项安装或卸载正在进行。请等它完成后点击重试。", true},
        {61001, "install-prepare",
         "无法准备安装目录或恢复上次安装。请确认目录可写，并使用同一版本安装包重试。", true},
        {61002, "install-extract", "无法解包安装文件。请检查系统临时目录和安装盘的可用空间后重试。",
         true},
        {61003, "install-apply",
         "安装文件校验、替换或系统登记失败。请保存工程并关闭Vantrell企业版后重试。", true},
        {61004, "installed-unknown",
         "安装目录中的文件与安装记录不符。点击重试可更换安装位置，原有文件将保留。", true},
        {61005, "os-too-old", "此完整包需要原生 x64 的 Windows 10 1809 或更高版本。", false},
        {61006, "path-volume", "请为安装文件选择本机 NTFS 目录，并避免过长的路径。", true},
        {61007, "path-permission", "安装目录无法保存所需管理员权限，请选择其他 NTFS 目录。", true},
        {61008, "space-insufficient", "系统临时卷或目标卷可用空间不足，请释放空间或更换目录。",
         true},
        {61009, "artifact-changed", "完整包缺少同版分卷或分卷摘要不符。点击重试可重新下载。", true},
        {61010, "recovery-invalid",
         "上次安装的恢复记录未通过验证。请保留原安装目录并使用原版本完整包恢复。", false},
        {61011, "downgrade", "该目录已安装更高版本。请选择对应版本或新的安装位置。", false},
        {61012, "vc-repair",
         "微软 x64 运行库仍有缺件。请在系统“已安装的应用”中修复对应的 Microsoft Visual C++ "
         "x64，再重试。",
         true},
        {61013, "signature-invalid",
         "系统无法验证安装文件的发布者。请检查系统时间、证书更新和官方文件来源。", true},
        {61014, "registration", "无法登记应用或写入公共快捷方式。请检查系统策略及权限。", true},
        {0x80070005u, "vc-runtime",
         "Microsoft Visual C++ 运行库安装失败（5）。请修复微软 x64 运行库后重试。", true},
        {0x8007FFFFu, "vc-runtime",
         "Microsoft Visual C++ 运行库安装失败（65535）。请修复微软 x64 运行库后重试。", true},
        {2, "install-exit", "完整安装包返回失败（2）。请重试恢复。", true},
        {61000, "install-exit", "完整安装包返回失败（61000）。请重试恢复。", true},
        {61015, "install-exit", "完整安装包返回失败（61015）。请重试恢复。", true},
        {0x80080005u, "install-exit", "完整安装包返回失败（2148007941）。请重试恢复。", true},
        {0xFFFFFFFFu, "install-exit", "完整安装包返回失败（4294967295）。请重试恢复。", true},
    };
    const PreflightResult snapshot = windowsSnapshot();
    for (const ExitRow& row : rows) {
        SCOPED_TRACE(row.exitCode);
        // Every row counts as a failure, class 4, whether or not a retry is offered.
        EXPECT_EQ(exitClass(row.exitCode), 4);
        // Without diagnostics nothing replaces the table's text, so the row's own message can be
        // compared in full.
        const PreflightError error = mapInstallerExit(row.exitCode, &snapshot, std::nullopt);
        EXPECT_EQ(error.code, row.code);
        EXPECT_EQ(std::string(error.what()), row.message);
        EXPECT_EQ(error.retryable, row.retryable);
    }
}

TEST(InstallerExitMapping, WithoutAWindowsSnapshotEveryCodeIsTheGenericExit) {
    PreflightResult macos;
    macos.package.platform = "macos";
    // The casts give both elements one type. From a bare nullptr and a non-const pointer the loop
    // could not deduce its list type.
    for (const PreflightResult* snapshot : {static_cast<const PreflightResult*>(nullptr),
                                            static_cast<const PreflightResult*>(&macos)}) {
        // 61005 has its own entry on Windows that forbids a retry, so the generic code and the
        // allowed retry both show that the table was not used.
        const PreflightError error = mapInstallerExit(61005, snapshot, std::nullopt);
        EXPECT_EQ(error.code, "install-exit");
        EXPECT_STREQ(error.what(), "完整安装包返回失败（61005）。请重试恢复。");
        EXPECT_TRUE(error.retryable);
    }
}

TEST(InstallerExitMapping, DiagnosticsReplaceTheMessageAndOnlySomeCodes) {
    const PreflightResult snapshot = windowsSnapshot();
    const std::string logged = "磁盘已满。 诊断日志：C:\\ProgramData\\x\\latest.ini";

    // "recovery-failed" keeps the table's code but allows a retry, which 61005 alone does not.
    const PreflightError recovery =
        mapInstallerExit(61005, &snapshot, InstallerDiagnostics{"recovery-failed", logged});
    EXPECT_EQ(recovery.code, "os-too-old");
    EXPECT_EQ(std::string(recovery.what()), logged);
    EXPECT_TRUE(recovery.retryable);

    // "temp-space-insufficient" is the logged code that replaces the table's: 61008 alone would
    // give "space-insufficient".
    const PreflightError temp =
        mapInstallerExit(61008, &snapshot, InstallerDiagnostics{"temp-space-insufficient", logged});
    EXPECT_EQ(temp.code, "temp-space-insufficient");
    EXPECT_EQ(std::string(temp.what()), logged);
    EXPECT_TRUE(temp.retryable);

    // Any other logged code changes only the message. 61011 keeps its code and still forbids a
    // retry.
    const PreflightError other =
        mapInstallerExit(61011, &snapshot, InstallerDiagnostics{"something-else", logged});
    EXPECT_EQ(other.code, "downgrade");
    EXPECT_EQ(std::string(other.what()), logged);
    EXPECT_FALSE(other.retryable);

    // An empty message leaves the table's failure untouched, whatever the code says.
    const PreflightError empty =
        mapInstallerExit(61011, &snapshot, InstallerDiagnostics{"temp-space-insufficient", ""});
    // This logged code did replace the table's code for 61008 above, so here the empty message is
    // what holds it back.
    EXPECT_EQ(empty.code, "downgrade");
    EXPECT_STREQ(empty.what(), "该目录已安装更高版本。请选择对应版本或新的安装位置。");
}

}  // namespace
}  // namespace installer
