#include "app/help_dialogs.h"

#include <string_view>

#include <wx/app.h>
#include <wx/clipbrd.h>
#include <wx/dataobj.h>
#include <wx/dcscreen.h>
#include <wx/dirdlg.h>
#include <wx/settings.h>
#include <wx/utils.h>

#include "app/choice_dialog.h"
#include "app/diagnostics.h"
#include "ui/text_wrapping.h"

namespace installer {

namespace {

// Fixed for every build: the full package is always offered from the production origin, even
// by a test-entry build.
constexpr const char* kProductionApiOrigin = "https://api.vantrell.example";

enum HelpChoice { kCopyDiagnostics = 0, kFullPackage = 1, kDownloadPage = 2 };

// The widest line of a choice dialog's message, in logical units.
constexpr int kMessageWidth = 420;

wxWindow* topWindow() {
    return wxTheApp != nullptr ? wxTheApp->GetTopWindow() : nullptr;
}

// The message in lines of at most kMessageWidth logical units in the dialog's font. The toolkit
// only breaks a label at its line feeds: a long path made the dialog as wide as the screen and
// cut the message off there.
wxString wrappedMessage(wxWindow* parent, const std::wstring& message) {
    wxScreenDC screen;
    screen.SetFont(wxSystemSettings::GetFont(wxSYS_DEFAULT_GUI_FONT));
    const auto measure = [&screen](std::wstring_view text) {
        return static_cast<double>(screen.GetTextExtent(wxString(text.data(), text.size())).x);
    };
    wxString wrapped;
    for (const std::wstring& line :
         wrapLines(message, wxWindow::FromDIP(kMessageWidth, parent), measure)) {
        if (!wrapped.empty()) {
            wrapped += '\n';
        }
        wrapped += wxString(line);
    }
    return wrapped;
}

int chooseWithDialog(const std::wstring& message, const std::wstring& caption,
                     const std::vector<std::wstring>& choices) {
    wxWindow* parent = topWindow();
    return chooseOneWithDialog(parent, wrappedMessage(parent, message).ToStdWstring(), caption,
                               choices);
}

std::optional<std::filesystem::path> chooseDirectoryWithDialog(const std::wstring& message) {
    wxDirDialog dialog(topWindow(), wxString(message), wxEmptyString, wxDD_DEFAULT_STYLE);
    if (dialog.ShowModal() != wxID_OK) {
        return std::nullopt;
    }
    const std::string utf8 = dialog.GetPath().utf8_string();
    return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
}

bool copyWithClipboard(const std::wstring& text) {
    wxClipboardLocker locker;
    if (!locker) {
        return false;
    }
    const bool placed = wxTheClipboard->SetData(new wxTextDataObject(wxString(text)));
    // Flushing hands the text to the system so that it outlives this program.
    wxTheClipboard->Flush();
    return placed;
}

void openWithBrowser(const std::string& url) {
    wxLaunchDefaultBrowser(wxString::FromUTF8(url));
}

}  // namespace

HelpDialogActions defaultHelpDialogActions() {
    return HelpDialogActions{chooseWithDialog, chooseDirectoryWithDialog, copyWithClipboard,
                             openWithBrowser};
}

std::string fullPackageUrl(const HostPlatform& platform) {
    return std::string(kProductionApiOrigin) + "/installer/v1/full/" + platform.os + "/" +
           platform.arch;
}

void showHelp(const StatusSnapshot& snapshot, const std::wstring& fontNotice,
              const HostPlatform& platform, const HelpDialogActions& actions) {
    const std::wstring text = diagnosticsText(snapshot, fontNotice, platform);
    const int choice = actions.chooseOne(
        text, L"安装帮助",
        {L"复制诊断信息", L"用浏览器获取完整包，可另存到其他磁盘", L"打开官网下载页"});
    switch (choice) {
        case kCopyDiagnostics:
            actions.copyText(text);
            break;
        case kFullPackage:
            actions.openUrl(fullPackageUrl(platform));
            break;
        case kDownloadPage:
            actions.openUrl(kPublicDownloadPage);
            break;
        default:
            break;
    }
}

std::optional<int> askSpaceChoice(const StatusSnapshot& snapshot,
                                  const HelpDialogActions& actions) {
    const int choice =
        actions.chooseOne(snapshot.message, L"选择下一步",
                          {L"更换下载缓存目录", L"更换安装目录", L"已释放空间，在原位置重试"});
    if (choice < 0 || choice > 2) {
        return std::nullopt;
    }
    return choice;
}

std::optional<std::filesystem::path> pickCacheFolder(const HelpDialogActions& actions) {
    const auto folder = actions.chooseDirectory(L"选择有可用空间的下载目录");
    if (!folder) {
        return std::nullopt;
    }
    return *folder / kPickedCacheFolderName;
}

}  // namespace installer
