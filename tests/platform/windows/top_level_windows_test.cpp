/*
 * Starts a helper program whose behaviour is chosen by a text file beside it, then checks which of
 * its windows count as visible top-level ones. Each test first polls the window list until the
 * expected window is there, and only then asks hasVisibleTopLevelWindow. The fixture holds the
 * process so that it is ended after each test.
 */
#include <windows.h>

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <thread>

#include "platform/process.h"
#include "platform/support/windows_program_folder.h"
#include "platform/support/wine_host.h"
#include "platform/top_level_windows.h"

// A started product's windows as the system enumerates them: a shown main window counts, a
// dialog owned by a hidden main window does not.
namespace installer::platform {
namespace {

using namespace std::chrono_literals;

class TopLevelWindows : public ::testing::Test {
  protected:
    void SetUp() override {
        wchar_t display[2];
        // Two characters are enough: a longer value makes the call return the size it needs, which
        // is not 0, so only a missing or empty variable skips.
        if (test_support::runsOnWine() && GetEnvironmentVariableW(L"DISPLAY", display, 2) == 0) {
            GTEST_SKIP() << "Wine shows windows only on an X display (run under xvfb-run)";
        }
        product_ = folder_.copyProgram("test-product.exe", folder_.root() / "app");
    }
    void TearDown() override {
        // Empty when SetUp skipped or the start failed, as TearDown runs then too.
        if (process_) {
            test_support::endProgram(process_->id());
            process_->wait(std::chrono::milliseconds(30000));
        }
    }

    std::uint32_t startWith(const char* behaviour) {
        // The temporary stream closes at the end of this statement, so the text is written before
        // the program starts.
        std::ofstream(product_.parent_path() / "behaviour.txt") << behaviour;
        auto started = startProcess(ProcessStart{product_, L"", product_.parent_path(), false});
        EXPECT_TRUE(started.process) << started.windowsError;
        process_ = std::move(started.process);
        return process_ ? process_->id() : 0;
    }
    // Waits until the program shows a visible top-level window of the kind asked for.
    static bool showsWithin(std::uint32_t id, bool owned, std::chrono::seconds limit) {
        const auto end = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < end) {
            bool found = false;
            enumerateTopLevelWindows([&](const TopLevelWindow& window) {
                // Each window overwrites found, so the enumeration must stop at the first match,
                // or the next window would reset it.
                found = window.processId == id && window.visible && window.owned == owned;
                return !found;
            });
            if (found) {
                return true;
            }
            std::this_thread::sleep_for(100ms);
        }
        return false;
    }

    test_support::WindowsProgramFolder folder_;
    std::filesystem::path product_;
    std::optional<Process> process_;
};

TEST_F(TopLevelWindows, AShownMainWindowCounts) {
    const std::uint32_t id = startWith("window 0");
    ASSERT_TRUE(showsWithin(id, false, 60s));
    EXPECT_TRUE(hasVisibleTopLevelWindow(id));
    EXPECT_FALSE(hasVisibleTopLevelWindow(GetCurrentProcessId()));
}

TEST_F(TopLevelWindows, AnOwnedDialogAloneDoesNot) {
    const std::uint32_t id = startWith("owned-dialog");
    // Without this wait the check below would also pass before any window had appeared.
    ASSERT_TRUE(showsWithin(id, true, 60s));
    EXPECT_FALSE(hasVisibleTopLevelWindow(id));
}

}  // namespace
}  // namespace installer::platform
