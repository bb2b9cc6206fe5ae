// The help dialog, the next-step choice and the cache folder chooser, driven through their
// actions so that no modal dialog opens; one test puts text on the real clipboard.
#include <gtest/gtest.h>

#include <wx/choicdlg.h>
#include <wx/clipbrd.h>
#include <wx/dataobj.h>
#include <wx/listbox.h>
#include <wx/stattext.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/diagnostics.h"
#include "app/help_dialogs.h"
#include "support/captured_standard_error.h"
#include "support/modal_dialog_driver.h"
#include "ui/gui_test_environment.h"

namespace installer {
namespace {

// The architecture matters here: it becomes the last part of the full package URL, x64 in the
// cases below.
const HostPlatform kPlatform{"windows", "x64", "10.0.22631"};

// Records what the dialogs were asked and answers with the scripted choice.
struct RecordedActions {
    // Index of the entry to choose, counted from 0; -1 stands for a cancelled dialog.
    int answer = -1;
    // Left empty, it plays a folder dialog that the user cancelled.
    std::optional<std::filesystem::path> directory;
    bool clipboardOpens = true;

    std::vector<std::wstring> messages, captions;
    std::vector<std::vector<std::wstring>> choiceLists;
    std::vector<std::wstring> copied;
    std::vector<std::string> opened;
    std::vector<std::wstring> directoryMessages;

    // The callbacks capture `this`, so the recorder has to outlive the returned actions and stay
    // where it is. Each callback notes its arguments before it answers, which lets a test see what
    // was asked even when the answer is a refusal.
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

// The same failure serves both dialogs: the help dialog turns it into diagnostics, while the
// next-step dialog shows its message unchanged.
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
    // The expected text comes from the function that builds it, so this test checks that the
    // dialog and the clipboard receive the same diagnostics, not how they are worded.
    const std::wstring diagnostics = diagnosticsText(failure, notice, kPlatform);
    struct Case {
        const char* label;
        int answer;
        std::vector<std::wstring> copied;
        std::vector<std::string> opened;
    };
    // Each row lists the complete effect of one answer, with empty lists for what must not happen.
    // Answer 1, for example, opens one URL and copies nothing, and -1 does neither.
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
        // Has to stop the test on failure, since the lines below index the first recorded entry.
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
    // The copy was attempted once and its refusal swallowed: no exception, no second attempt and
    // no page opened in its place.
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
        // Indexes pass through unchanged, so 2 comes back as 2, while the -1 of a cancelled dialog
        // becomes an empty optional.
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
    // Choosing a folder just computes the path; nothing is created on disk at this point.
    EXPECT_FALSE(std::filesystem::exists("/mnt/big/kestrin-vantrell-installer-cache"));

    // No directory is scripted here, so the folder dialog counts as cancelled. The result is then
    // empty, not the product folder name on its own, and the question is asked once.
    RecordedActions cancelled;
    EXPECT_EQ(pickCacheFolder(cancelled.actions()), std::nullopt);
    EXPECT_EQ(cancelled.directoryMessages.size(), 1u);
}

// What a user saw in a real choice dialog before choosing its last entry.
struct SeenChoiceDialog {
    wxString caption;
    unsigned count = 0;
    // Rows that fit on one page of the list. With three entries, a value below 3 means that the
    // user would have to scroll.
    int rowsShown = 0;
    // Starts at an impossible row, so a dialog that was never examined cannot pass for one
    // scrolled to the top.
    int topRow = -1;
    wxSize listSize;
    wxString okLabel;
    wxString cancelLabel;
};

// Waits until the real single-choice dialog has been on the screen for a moment, notes what it
// shows, then chooses the last entry in its list and presses OK.
test_support::ModalDialogDriver::Action chooseLastEntry(SeenChoiceDialog& seen) {
    // Shared, so that copies of the returned lambda go on counting together. `seen` is held by
    // reference and has to outlive the driver that runs the action.
    auto polls = std::make_shared<int>(0);
    return [&seen, polls](wxDialog& dialog) {
        auto* choice = dynamic_cast<wxSingleChoiceDialog*>(&dialog);
        // Returning false tells the driver that nothing was done with this dialog yet; true is
        // returned once OK has been pressed.
        if (choice == nullptr) {
            return false;
        }
        wxListBox* list = nullptr;
        for (wxWindow* child : choice->GetChildren()) {
            if (auto* found = dynamic_cast<wxListBox*>(child)) {
                list = found;
            }
        }
        // The toolkit lays the dialog out over a few passes of its event loop once it is mapped.
        if (list == nullptr || list->GetCountPerPage() <= 0 || ++*polls < 10) {
            return false;
        }
        seen.caption = choice->GetTitle();
        seen.count = list->GetCount();
        seen.rowsShown = list->GetCountPerPage();
        seen.topRow = list->GetTopItem();
        // Converted to device-independent pixels, so the 200 x 150 minimum means the same on a
        // scaled display.
        seen.listSize = choice->ToDIP(list->GetSize());
        // Pairs each button id with the field for its label. A missing button leaves its field
        // empty, which then fails the label comparison in the test.
        for (const auto& [id, label] :
             {std::pair{wxID_OK, &seen.okLabel}, std::pair{wxID_CANCEL, &seen.cancelLabel}}) {
            if (const wxWindow* button = choice->FindWindow(id)) {
                *label = button->GetLabel();
            }
        }
        // With three entries this selects index 2.
        list->SetSelection(static_cast<int>(list->GetCount()) - 1);
        // Goes through the dialog's own OK handler, which reads the selection from the list before
        // it closes the dialog. Ending the modal loop directly would skip that step and lose the
        // choice.
        wxCommandEvent ok(wxEVT_BUTTON, wxID_OK);
        ok.SetEventObject(choice);
        choice->ProcessWindowEvent(ok);
        return true;
    };
}

// The real dialogs show all three choices without scrolling, in a list of at least 200 x 150,
// with Chinese buttons whatever the process's language (the suite runs in the C locale, where
// the toolkit says "OK" and "Cancel"), with nothing from GTK on standard error, and return the
// choice made in them.
TEST(DefaultHelpActions, ChoiceDialogsShowEveryChoiceWithoutScrolling) {
    REQUIRE_GUI_TOOLKIT();
    std::vector<std::string> opened;
    HelpDialogActions actions = defaultHelpDialogActions();
    // The last help entry opens the public download page, so this action is replaced to keep the
    // test from starting a browser. The other actions remain the real ones.
    actions.openUrl = [&opened](const std::string& url) { opened.push_back(url); };
    struct Case {
        const char* label;
        std::function<void()> open;
        const wchar_t* caption;
    };
    std::optional<int> spaceChoice;
    const std::vector<Case> cases = {
        {"help", [&] { showHelp(spaceFailure(), L"", kPlatform, actions); }, L"安装帮助"},
        {"next step", [&] { spaceChoice = askSpaceChoice(spaceFailure(), actions); },
         L"选择下一步"},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.label);
        SeenChoiceDialog seen;
        std::string standardError;
        {
            // Both helpers must be in place before row.open(), which blocks in the modal loop
            // until the driver closes the dialog. The captured text is copied out while the
            // capture still exists.
            test_support::CapturedStandardError capture;
            test_support::ModalDialogDriver driver(chooseLastEntry(seen));
            row.open();
            EXPECT_TRUE(driver.acted());
            EXPECT_FALSE(driver.timedOut());
            standardError = capture.text();
        }
        EXPECT_EQ(seen.caption, row.caption);
        EXPECT_EQ(seen.count, 3u);
        EXPECT_EQ(seen.topRow, 0);
        EXPECT_GE(seen.rowsShown, 3) << "the last choice is cut off";
        EXPECT_GE(seen.listSize.x, 200);
        EXPECT_GE(seen.listSize.y, 150);
        EXPECT_EQ(seen.okLabel, L"确定");
        EXPECT_EQ(seen.cancelLabel, L"取消");
        // GTK puts this prefix before its warnings and criticals, so other output on standard
        // error does not fail the test.
        EXPECT_EQ(standardError.find("Gtk-"), std::string::npos) << standardError;
    }
    // A single entry for both rows: index 2 means the download page in the help dialog, but in the
    // next-step dialog it is just returned.
    EXPECT_EQ(opened, std::vector<std::string>{kPublicDownloadPage});
    EXPECT_EQ(spaceChoice, std::optional<int>(2));
}

// A failure message with a path far longer than a line (a folder name of 300 letters) is set
// into lines of the dialog's width: the dialog stays about as wide as its lines, not as wide as
// the screen, and every part of the message is on it.
TEST(DefaultHelpActions, TheNextStepDialogWrapsALongMessage) {
    REQUIRE_GUI_TOOLKIT();
    StatusSnapshot failure;
    failure.phase = InstallPhase::Error;
    failure.code = "path-inaccessible";
    failure.retryable = true;
    // The 300 letters contain no space, so wrapping at spaces alone could not keep the line within
    // the width limit; the folder name itself has to be broken.
    failure.message = L"无法读取路径 C:\\Apps\\" + std::wstring(300, L'x') +
                      L" 的属性（Windows 错误 206）。请确认当前账户有读取权限，或更换安装目录或下载"
                      L"缓存位置。";
    wxSize dialogSize;
    int widestLabel = 0;
    std::wstring shown;
    // Measures and closes the first single-choice dialog it is handed. The driver is created
    // before the dialog opens, and the variables it fills are declared before it, so they outlive
    // it.
    test_support::ModalDialogDriver driver([&](wxDialog& dialog) {
        if (dynamic_cast<wxSingleChoiceDialog*>(&dialog) == nullptr) {
            return false;
        }
        dialogSize = dialog.ToDIP(dialog.GetSize());
        for (wxWindow* child : dialog.GetChildren()) {
            if (auto* text = dynamic_cast<wxStaticText*>(child)) {
                widestLabel = std::max(widestLabel, dialog.ToDIP(text->GetSize()).x);
                // The message may be spread over several text controls, so their labels are joined
                // in child order before the comparison.
                shown += text->GetLabel().ToStdWstring();
            }
        }
        dialog.EndModal(wxID_CANCEL);
        return true;
    });
    EXPECT_EQ(askSpaceChoice(failure), std::nullopt);
    ASSERT_TRUE(driver.acted());
    // Wrapping may add line breaks or put them where spaces were. Removing both from the two sides
    // leaves a comparison that still notices lost, repeated or reordered characters.
    const auto withoutWhiteSpace = [](std::wstring text) {
        std::erase_if(text, [](wchar_t c) { return c == L' ' || c == L'\n'; });
        return text;
    };
    EXPECT_EQ(withoutWhiteSpace(shown), withoutWhiteSpace(failure.message));
    EXPECT_LE(widestLabel, 420);
    EXPECT_LE(dialogSize.x, 560);
}

TEST(DefaultHelpActions, CopyPutsTheTextOnTheClipboard) {
    REQUIRE_GUI_TOOLKIT();
    // Line break, middle dot and Chinese characters check that the text survives the clipboard as
    // Unicode.
    const std::wstring text = L"小安装器 0.4.0  ·  错误 disk-write\n写入失败。";
    if (!defaultHelpDialogActions().copyText(text)) {
        GTEST_SKIP() << "the display offers no clipboard";
    }
    // Opens the clipboard for this scope and closes it on leaving; its operator! reports that
    // opening failed.
    wxClipboardLocker locker;
    ASSERT_FALSE(!locker);
    ASSERT_TRUE(wxTheClipboard->IsSupported(wxDF_UNICODETEXT));
    wxTextDataObject data;
    ASSERT_TRUE(wxTheClipboard->GetData(data));
    EXPECT_EQ(data.GetText().ToStdWstring(), text);
}

}  // namespace
}  // namespace installer
