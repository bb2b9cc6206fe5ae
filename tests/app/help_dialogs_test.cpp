// The help dialog, the next-step choice and the cache folder chooser, driven through their
// actions so that no modal dialog opens; one test puts text on the real clipboard.
#include <gtest/gtest.h>

#include <wx/clipbrd.h>
#include <wx/dataobj.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "app/diagnostics.h"
#include "app/help_dialogs.h"
#include "ui/gui_test_environment.h"

namespace installer {
namespace {

const HostPlatform kPlatform{"windows", "x64", "10.0.22631"};

// Records what the dialogs were asked and answers with the scripted choice.
struct RecordedActions {
    int answer = -1;
    std::optional<std::filesystem::path> directory;
    bool clipboardOpens = true;

    std::vector<std::wstring> messages, captions;
    std::vector<std::vector<std::wstring>> choiceLists;
    std::vector<std::wstring> copied;
    std::vector<std::string> opened;
    std::vector<std::wstring> directoryMessages;

    HelpDialogActions actions() {
        return HelpDialogActions{[this](const std::wstring& message, const std::wstring& caption,
                                        const std::vector<std::wstring>& choices) {
                                     messages.push_back(message);
                                     captions.push_back(caption);
                                     choiceLists.push_back(choices);
                                     return answer;
                                 },
                                 [this](const std::wstring& message) {
                                     directoryMessages.push_back(message);
                                     return directory;
                                 },
                                 [this](const std::wstring& text) {
                                     copied.push_back(text);
                                     return clipboardOpens;
                                 },
                                 [this](const std::string& url) { opened.push_back(url); }};
    }
};

StatusSnapshot spaceFailure() {
    StatusSnapshot snapshot;
    snapshot.phase = InstallPhase::Error;
    snapshot.code = "space-insufficient";
    snapshot.message = L"D:\\ 空间不足。";
    return snapshot;
}

TEST(ShowHelp, EachChoiceDoesExactlyItsAction) {
    const StatusSnapshot failure = spaceFailure();
    const std::wstring notice = L"系统未能注册内嵌字体，已使用系统字体。";
    const std::wstring diagnostics = diagnosticsText(failure, notice, kPlatform);
    struct Case {
        const char* label;
        int answer;
        std::vector<std::wstring> copied;
        std::vector<std::string> opened;
    };
    const std::vector<Case> cases = {
        {"copy diagnostics", 0, {diagnostics}, {}},
        {"full package in the browser",
         1,
         {},
         {"https://api.vantrell.example/installer/v1/full/windows/x64"}},
        {"public download page", 2, {}, {"https://www.vantrell.example/download/"}},
        {"cancelled", -1, {}, {}},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.label);
        RecordedActions recorded;
        recorded.answer = row.answer;
        showHelp(failure, notice, kPlatform, recorded.actions());
        ASSERT_EQ(recorded.messages.size(), 1u);
        EXPECT_EQ(recorded.messages[0], diagnostics);
        EXPECT_EQ(recorded.captions[0], L"安装帮助");
        EXPECT_EQ(
            recorded.choiceLists[0],
            (std::vector<std::wstring>{L"复制诊断信息", L"用浏览器获取完整包，可另存到其他磁盘",
                                       L"打开官网下载页"}));
        EXPECT_EQ(recorded.copied, row.copied);
        EXPECT_EQ(recorded.opened, row.opened);
        EXPECT_TRUE(recorded.directoryMessages.empty());
    }
}

TEST(ShowHelp, FullPackageFollowsTheProbedMachine) {
    EXPECT_EQ(fullPackageUrl(HostPlatform{"windows", "arm64", "10.0.26100"}),
              "https://api.vantrell.example/installer/v1/full/windows/arm64");
}

TEST(ShowHelp, AClipboardThatCannotOpenIsIgnored) {
    RecordedActions recorded;
    recorded.answer = 0;
    recorded.clipboardOpens = false;
    EXPECT_NO_THROW(showHelp(spaceFailure(), L"", kPlatform, recorded.actions()));
    EXPECT_EQ(recorded.copied.size(), 1u);
    EXPECT_TRUE(recorded.opened.empty());
}

TEST(AskSpaceChoice, ShowsTheFailureAndReturnsTheChoice) {
    for (const int answer : {0, 1, 2, -1}) {
        SCOPED_TRACE(answer);
        RecordedActions recorded;
        recorded.answer = answer;
        const auto choice = askSpaceChoice(spaceFailure(), recorded.actions());
        ASSERT_EQ(recorded.messages.size(), 1u);
        EXPECT_EQ(recorded.messages[0], L"D:\\ 空间不足。");
        EXPECT_EQ(recorded.captions[0], L"选择下一步");
        EXPECT_EQ(recorded.choiceLists[0],
                  (std::vector<std::wstring>{L"更换下载缓存目录", L"更换安装目录",
                                             L"已释放空间，在原位置重试"}));
        EXPECT_EQ(choice, answer < 0 ? std::nullopt : std::optional<int>(answer));
        EXPECT_TRUE(recorded.copied.empty());
        EXPECT_TRUE(recorded.opened.empty());
    }
}

TEST(PickCacheFolder, AppendsTheProductCacheFolderToThePickedOne) {
    RecordedActions recorded;
    recorded.directory = std::filesystem::path("/mnt/big");
    EXPECT_EQ(pickCacheFolder(recorded.actions()),
              std::filesystem::path("/mnt/big/kestrin-vantrell-installer-cache"));
    EXPECT_EQ(recorded.directoryMessages, std::vector<std::wstring>{L"选择有可用空间的下载目录"});
    EXPECT_FALSE(std::filesystem::exists("/mnt/big/kestrin-vantrell-installer-cache"));

    RecordedActions cancelled;
    EXPECT_EQ(pickCacheFolder(cancelled.actions()), std::nullopt);
    EXPECT_EQ(cancelled.directoryMessages.size(), 1u);
}

TEST(DefaultHelpActions, CopyPutsTheTextOnTheClipboard) {
    REQUIRE_GUI_TOOLKIT();
    const std::wstring text = L"小安装器 0.4.0  ·  错误 disk-write\n写入失败。";
    if (!defaultHelpDialogActions().copyText(text)) {
        GTEST_SKIP() << "the display offers no clipboard";
    }
    wxClipboardLocker locker;
    ASSERT_FALSE(!locker);
    ASSERT_TRUE(wxTheClipboard->IsSupported(wxDF_UNICODETEXT));
    wxTextDataObject data;
    ASSERT_TRUE(wxTheClipboard->GetData(data));
    EXPECT_EQ(data.GetText().ToStdWstring(), text);
}

}  // namespace
}  // namespace installer
