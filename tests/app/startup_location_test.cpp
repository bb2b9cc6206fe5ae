// The install location offered at start-up, the close rules of the main window and the exit
// code the process ends with.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/installer_app.h"
#include "app/startup_location.h"
#include "support/wine_prefix_fixture.h"

namespace installer {
namespace {

using test_support::WinePrefixFixture;

// defaultInstallLocation takes no argument, so the registry has to be written before the call. The
// kWindows10 text holds C:\Program Files as ProgramFilesDir, and the product folder is joined to
// it with one separator.
TEST(DefaultInstallLocation, IsTheProductFolderUnderProgramFiles) {
    WinePrefixFixture prefix;
    prefix.writeSystemRegistry(WinePrefixFixture::kWindows10);
    EXPECT_EQ(defaultInstallLocation(), L"C:\\Program Files\\Vantrell企业版");
}

TEST(DefaultInstallLocation, ProgramFilesAtADriveRootGetsNoDoubleSeparator) {
    WinePrefixFixture prefix;
    prefix.writeSystemRegistry(
        "[Software\\\\Microsoft\\\\Windows\\\\CurrentVersion] 1797257991\n"
        "\"ProgramFilesDir\"=\"D:\\\\\"\n");
    EXPECT_EQ(defaultInstallLocation(), L"D:\\Vantrell企业版");
}

TEST(DefaultInstallLocation, FailsWhenTheSystemHasNoProgramFilesFolder) {
    WinePrefixFixture prefix;  // no registry at all
    // A try block instead of EXPECT_THROW, because the message matters as well as the type. FAIL
    // covers a call that returns normally; an exception of another type leaves the handler and
    // fails the test.
    try {
        defaultInstallLocation();
        FAIL() << "expected a failure";
    } catch (const std::runtime_error& failure) {
        EXPECT_STREQ(failure.what(), "无法取得系统安装目录");
    }
}

TEST(ChooseInstallDirectory, FollowsTheInstancesFoundAndTheUsersChoice) {
    const std::wstring fallback = L"C:\\Program Files\\Vantrell企业版";
    const std::vector<std::wstring> two = {L"D:\\Apps\\Vantrell", L"E:\\Vantrell企业版"};
    struct Case {
        const char* label;
        std::vector<std::wstring> instances;
        // An index into the list shown. With two instances, 0 and 1 pick an instance and 2, the
        // instance count, picks the new location. Rows that expect no question carry a 0 that is
        // never read.
        int answer;  // what the user picks; -1 cancels
        bool asked;
        std::optional<std::wstring> expected;
    };
    const std::vector<Case> cases = {
        {"no instance keeps the default", {}, 0, false, fallback},
        {"one instance is used without asking",
         {L"D:\\Apps\\Vantrell"},
         0,
         false,
         L"D:\\Apps\\Vantrell"},
        {"first of two", two, 0, true, two[0]},
        {"second of two", two, 1, true, two[1]},
        {"new location keeps the default", two, 2, true, fallback},
        {"cancel ends start-up", two, -1, true, std::nullopt},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.label);
        std::vector<std::wstring> shown;
        bool asked = false;
        // Records the call and copies the list, so both can be compared after
        // chooseInstallDirectory has returned.
        const auto ask = [&](const std::vector<std::wstring>& choices) {
            asked = true;
            shown = choices;
            return row.answer;
        };
        // An empty optional means cancelled and differs from the fallback path. This call has to
        // come before the checks below, which read what the callback recorded.
        EXPECT_EQ(chooseInstallDirectory(row.instances, fallback, ask), row.expected);
        EXPECT_EQ(asked, row.asked);
        if (row.asked) {
            // The instances in discovery order, then the entry for a new location.
            std::vector<std::wstring> expectedChoices = row.instances;
            // The extra entry must stay last: the answer 2 in the table relies on it following
            // both instances.
            expectedChoices.emplace_back(L"选择新的安装位置");
            EXPECT_EQ(shown, expectedChoices);
        }
    }
}

TEST(ChooseInstallDirectory, AFailureWhileAskingPassesThrough) {
    // The return type is spelled out because a body that only throws would deduce void, not the
    // index the callback has to supply.
    const auto ask = [](const std::vector<std::wstring>&) -> int {
        throw std::runtime_error("no display");
    };
    // Two instances are needed here: with none or one the callback is not called and nothing would
    // throw.
    EXPECT_THROW(chooseInstallDirectory({L"D:\\A", L"D:\\B"}, L"C:\\X", ask), std::runtime_error);
}

TEST(FinalExitCode, ANonZeroLoopResultWinsOverTheDecidedCode) {
    struct Case {
        int loopResult;
        int decided;
        int expected;
    };
    // Zero is the only loop result that lets the decided code through: {0, 3010} gives 3010, while
    // {1, 3010} gives 1. Negative results count as non-zero, so {-1, 0} gives -1.
    const Case cases[] = {{0, 0, 0}, {0, 3010, 3010}, {0, 3011, 3011}, {0, 1, 1},
                          {0, 2, 2}, {1, 3010, 1},    {-1, 0, -1},     {7, 2, 7}};
    for (const Case& row : cases) {
        SCOPED_TRACE(std::to_string(row.loopResult) + " / " + std::to_string(row.decided));
        EXPECT_EQ(finalExitCode(row.loopResult, row.decided), row.expected);
    }
}

TEST(WindowClose, DecidesBetweenWaitingForACancelAndTheExitCode) {
    struct Case {
        const char* label;
        InstallPhase phase;
        bool serviceRunning;
        bool canVeto;
        bool refuseAndCancel;
        // Empty in two situations: the close is refused, or the phase is Success and the existing
        // code stands. Only refuseAndCancel tells them apart.
        std::optional<std::int32_t> exitCode;
    };
    // The first three rows change one condition at a time: a running fetch refuses the close, but
    // without the right to veto, or with nothing running, the close goes ahead with code 1. Error
    // follows the same rule while a fetch runs, but otherwise ends with 2.
    const Case cases[] = {
        {"location page, fetch running", InstallPhase::Location, true, true, true, std::nullopt},
        {"location page, fetch running, close cannot be refused", InstallPhase::Location, true,
         false, false, 1},
        {"location page, nothing running", InstallPhase::Location, false, true, false, 1},
        {"error, fetch running again", InstallPhase::Error, true, true, true, std::nullopt},
        {"error", InstallPhase::Error, false, true, false, 2},
        {"cancelled", InstallPhase::Cancelled, false, true, false, 1},
        {"success keeps the code of the installation", InstallPhase::Success, false, true, false,
         std::nullopt},
        // Busy phases are the window's to handle (exit prompt); the application does not
        // cancel behind the user's back.
        {"fetching", InstallPhase::Fetching, true, true, false, 1},
        {"downloading", InstallPhase::Downloading, false, true, false, 1},
        {"launching", InstallPhase::Launching, false, true, false, 1},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.label);
        const WindowCloseDecision decision =
            decideWindowClose(row.phase, row.serviceRunning, row.canVeto);
        EXPECT_EQ(decision.refuseAndCancel, row.refuseAndCancel);
        // Compares the optionals themselves, so an exit code of 0 would not pass for an empty one.
        EXPECT_EQ(decision.exitCode, row.exitCode);
    }
}

}  // namespace
}  // namespace installer
