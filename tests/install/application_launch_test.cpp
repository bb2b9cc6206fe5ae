#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>

#include "install/application_launch.h"
#include "foundation/package_names.h"
#include "platform/top_level_windows.h"
#include "foundation/preflight_error.h"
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
    // held one until its window shows.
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
