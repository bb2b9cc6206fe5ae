#pragma once

#include <wx/string.h>

namespace installer {

// The process exit code of every failed start-up: the toolkit's start-up failure code. A
// process status holds only the low eight bits, so a Linux parent sees 255.
inline constexpr int kStartupFailureExitCode = -1;

// Start-up failure texts, each shown as it stands (UTF-8).
inline constexpr const char* kMissingFontMessage = "系统缺少安装程序所需的字体，无法显示界面。";
inline constexpr const char* kMissingHttpBackendMessage = "系统网络组件不可用，无法下载安装包。";
inline constexpr const char* kDamagedResourcesMessage =
    "安装程序资源损坏，无法显示界面。请重新下载安装程序。";
inline constexpr const char* kNoProgramFilesMessage = "无法取得系统安装目录";
// A Linux host without a graphical display: the checks that need none have passed, but the
// window cannot be shown.
inline constexpr const char* kNoDisplayMessage = "无法打开图形显示，安装程序界面无法显示。";

// Reports a start-up failure: writes the message as UTF-8 followed by "\n" to standard error
// and, when showDialog is true, shows a modal error box (button "确定", error icon, centred, no
// parent, caption "Vantrell安装器"). Always returns false, so that OnInit can return its result.
// GUI thread; blocks while the box is open.
bool reportStartupFailure(const wxString& message, bool showDialog);

}  // namespace installer
