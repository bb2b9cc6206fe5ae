#include <gtest/gtest.h>
#include <sys/wait.h>

#include <csignal>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>
#include <thread>

#include "foundation/package_names.h"
#include "foundation/preflight_error.h"
#include "install/application_launch.h"
#include "platform/top_level_windows.h"
#include "support/initialised_wine_prefix.h"

namespace installer {
namespace {

using test_support::InitialisedWinePrefix;

// The stand-in product started through Wine; its windows are looked for on the X display (the
// suite runs under xvfb-run).
class ApplicationLaunch : public ::testing::Test {
  protected:
    void SetUp() override {
        if (std::getenv("DISPLAY") == nullptr) {
            GTEST_SKIP() << "needs an X display (run under xvfb-run -a)";
        }
        product_ = prefix_.copyProgram("test-product.exe", prefix_.driveC() / "Apps" / "Test",
                                       std::string(kTestProductEntryName));
    }
    void behave(const std::string& behaviour) {
        std::ofstream(product_.parent_path() / "behaviour.txt") << behaviour;
    }
    void launch(ApplicationLauncher& launcher, std::string_view product = kTestProductId) {
        launcher.launch(product_, product_.parent_path(), product);
    }
    static std::string failureOf(ApplicationLauncher& launcher,
                                 const std::function<void()>& action) {
        try {
            action();
        } catch (const PreflightError& error) {
            EXPECT_EQ(error.code, "launch-failed");
            EXPECT_FALSE(error.retryable);
            return error.what();
        }
        (void)launcher;
        ADD_FAILURE() << "no failure";
        return {};
    }

    // How many copies of the test product have started (each adds a line once it has read its
    // behaviour).
    static int startedCopies(const std::filesystem::path& log) {
        std::ifstream in(log);
        int lines = 0;
        for (std::string line; std::getline(in, line);) {
            ++lines;
        }
        return lines;
    }

    InitialisedWinePrefix prefix_;
    std::filesystem::path product_;
};

TEST_F(ApplicationLaunch, WindowShownAtOnceOrAfterADelayConfirmsTheLaunch) {
    for (const char* behaviour : {"window 0", "hidden-window 3000"}) {
        SCOPED_TRACE(behaviour);
        behave(behaviour);
        ApplicationLauncher launcher;
        launch(launcher);
        EXPECT_FALSE(launcher.pending());
    }
}

TEST_F(ApplicationLaunch, ExitBeforeAWindowFailsWithTheExitCode) {
    behave("exit 1");
    ApplicationLauncher launcher;
    EXPECT_EQ(failureOf(launcher, [&] { launch(launcher); }),
              "应用在显示窗口前退出，Windows 退出码 1。");
    EXPECT_FALSE(launcher.pending());
}

TEST_F(ApplicationLaunch, TestProductExitingWithZeroCountsOnlyForTheTestProduct) {
    behave("exit 0");
    ApplicationLauncher launcher;
    launch(launcher);
    EXPECT_FALSE(launcher.pending());
    EXPECT_EQ(failureOf(launcher, [&] { launch(launcher, kProductId); }),
              "应用在显示窗口前退出，Windows 退出码 0。");
}

TEST_F(ApplicationLaunch, StillStartingKeepsTheProcessAndTheRetryWatchesTheSameOne) {
    behave("window 6000");
    ApplicationLauncher first(
        LaunchTiming{std::chrono::milliseconds(150), std::chrono::milliseconds(1000)});
    EXPECT_EQ(failureOf(first, [&] { launch(first); }),
              "应用进程仍在启动。点击重试可再次检查同一进程。");
    ASSERT_TRUE(first.pending());
    const auto held = *first.pendingProcessId();
    EXPECT_FALSE(platform::hasVisibleTopLevelWindow(held));
    // A second copy would be a new process that exits with 7; each retry instead watches the
    // held one until its window shows. The behaviour changes only once the held copy has read
    // its own (Wine may take longer than the launch limit to get there).
    const auto startedLog = product_.parent_path() / "started.txt";
    for (int wait = 0; wait < 300 && startedCopies(startedLog) == 0; ++wait) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    ASSERT_EQ(startedCopies(startedLog), 1);
    behave("exit 7");
    for (int retry = 0; retry < 30 && first.pending(); ++retry) {
        try {
            launch(first);
        } catch (const PreflightError& error) {
            EXPECT_STREQ(error.what(), "应用进程仍在启动。点击重试可再次检查同一进程。");
            EXPECT_EQ(first.pendingProcessId(), held);
        }
    }
    EXPECT_FALSE(first.pending());
    EXPECT_EQ(startedCopies(startedLog), 1);
}

// Waiting for the held process can fail (here because something else collected it first). That
// is no end with an exit code: the launch is neither confirmed nor the process dropped, so a retry
// cannot start a second copy.
TEST_F(ApplicationLaunch, AFailedWaitIsNoExitAndKeepsTheProcessHeld) {
    behave("owned-dialog");
    ApplicationLauncher launcher(
        LaunchTiming{std::chrono::milliseconds(150), std::chrono::milliseconds(1000)});
    const std::string stillStarting = "应用进程仍在启动。点击重试可再次检查同一进程。";
    EXPECT_EQ(failureOf(launcher, [&] { launch(launcher); }), stillStarting);
    ASSERT_TRUE(launcher.pending());
    const auto held = static_cast<pid_t>(*launcher.pendingProcessId());
    ASSERT_EQ(::kill(held, SIGKILL), 0);
    int status = 0;
    ASSERT_EQ(::waitpid(held, &status, 0), held);
    for (const auto product : {kTestProductId, kProductId}) {
        SCOPED_TRACE(product);
        EXPECT_EQ(failureOf(launcher, [&] { launch(launcher, product); }), stillStarting);
        EXPECT_EQ(launcher.pendingProcessId(), static_cast<std::uint32_t>(held));
    }
}

TEST_F(ApplicationLaunch, OwnedDialogAloneIsNoApplicationWindow) {
    behave("owned-dialog");
    ApplicationLauncher launcher(
        LaunchTiming{std::chrono::milliseconds(150), std::chrono::milliseconds(3000)});
    EXPECT_EQ(failureOf(launcher, [&] { launch(launcher); }),
              "应用进程仍在启动。点击重试可再次检查同一进程。");
    EXPECT_TRUE(launcher.pending());
}

}  // namespace
}  // namespace installer
