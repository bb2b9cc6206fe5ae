#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "foundation/package_names.h"
#include "foundation/status_snapshot.h"
#include "preflight/host_platform.h"

// The help dialog, the next-step choice after a space or cache failure and its folder chooser.
// The dialogs and the desktop services they use go through HelpDialogActions, so that tests can
// drive every choice without opening a modal dialog. GUI thread; the default actions are modal.
namespace installer {

// The folder appended to the folder the user picks for the download cache.
inline constexpr const char* kPickedCacheFolderName = "kestrin-vantrell-installer-cache";

struct HelpDialogActions {
    // A single-choice dialog; the chosen index, or -1 when cancelled.
    std::function<int(const std::wstring& message, const std::wstring& caption,
                      const std::vector<std::wstring>& choices)>
        chooseOne;
    // A directory chooser; the chosen directory, or nothing when cancelled.
    std::function<std::optional<std::filesystem::path>(const std::wstring& message)>
        chooseDirectory;
    // Puts plain text on the clipboard so that it survives the program; false when the
    // clipboard could not be opened.
    std::function<bool(const std::wstring& text)> copyText;
    // Opens the URL in the default browser; failures are silent.
    std::function<void(const std::string& url)> openUrl;
};

// The toolkit's dialogs, parented to the application's top window: the program's single-choice
// dialog (chooseOneWithDialog: centred, initial selection 0, its list at least 200 x 150 and
// wide enough for every choice, so that all choices show without scrolling, its message set into
// lines of at most 420 logical units by wrapLines of ui/text_wrapping.h, buttons "确定" and
// "取消"), wxDirDialog (default
// style, no initial path), wxTheClipboard with a text data object and Flush, and
// wxLaunchDefaultBrowser.
HelpDialogActions defaultHelpDialogActions();

// The full offline package of this machine: the production API origin +
// "/installer/v1/full/" + os + "/" + arch.
std::string fullPackageUrl(const HostPlatform& platform);

// The help dialog "安装帮助" with the diagnostics text of `snapshot` and three choices:
// "复制诊断信息" copies that text, "用浏览器获取完整包，可另存到其他磁盘" opens fullPackageUrl,
// "打开官网下载页" opens kPublicDownloadPage. Cancelling does nothing.
void showHelp(const StatusSnapshot& snapshot, const std::wstring& fontNotice,
              const HostPlatform& platform,
              const HelpDialogActions& actions = defaultHelpDialogActions());

// The dialog "选择下一步" with the failure message of `snapshot` and the choices
// "更换下载缓存目录" (0), "更换安装目录" (1), "已释放空间，在原位置重试" (2). Nothing when
// cancelled.
std::optional<int> askSpaceChoice(const StatusSnapshot& snapshot,
                                  const HelpDialogActions& actions = defaultHelpDialogActions());

// The directory chooser "选择有可用空间的下载目录"; the chosen folder /
// "kestrin-vantrell-installer-cache" (not created), or nothing when cancelled.
std::optional<std::filesystem::path> pickCacheFolder(
    const HelpDialogActions& actions = defaultHelpDialogActions());

}  // namespace installer
