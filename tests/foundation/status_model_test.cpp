/*
 * These tests pin down how StatusModel turns published installer snapshots into what a user
 * interface shows: status text, speed, progress and a slide carousel. Snapshots enter through
 * publish(), which either replaces the current state and fires onChanged or throws and leaves
 * everything as it was. Progress has two parts, a reported value that holds its highest level and
 * a time-driven creep that runs ahead of it, and displayProgress() shows the result. Cancelling is
 * a two-step exchange, with requestExit() raising a prompt that confirmCancel() then depends on.
 * The last tests cover the slide table, the easing function and LocationModel, which holds a
 * StatusModel.
 */
#include "foundation/status_model.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

#include "foundation/location_model.h"
#include "foundation/slides.h"

namespace installer {
namespace {

// Leaving progress at -1.0 asks the model to derive it from the phase. Fields not set here keep
// the StatusSnapshot defaults, and several tests rely on that to see old values disappear.
StatusSnapshot snapshotOf(InstallPhase phase, double progress = -1.0) {
    StatusSnapshot snapshot;
    snapshot.phase = phase;
    snapshot.progress = progress;
    return snapshot;
}

// A total of 0 means the size is unknown. Progress stays at -1.0, so the model has to work it out
// from the byte counts.
StatusSnapshot downloading(std::uint64_t downloaded, std::uint64_t total, double speed = 0.0) {
    StatusSnapshot snapshot = snapshotOf(InstallPhase::Downloading);
    snapshot.downloadedBytes = downloaded;
    snapshot.totalBytes = total;
    snapshot.bytesPerSecond = speed;
    return snapshot;
}

// The message is deliberately not empty. It shows that the Error and Cancelled status lines ignore
// the message, and it gives the retry test something that must be cleared.
StatusSnapshot failure(InstallPhase phase, const std::string& code, bool retryable) {
    StatusSnapshot snapshot = snapshotOf(phase);
    snapshot.code = code;
    snapshot.retryable = retryable;
    snapshot.message = L"失败。";
    return snapshot;
}

// Records the order in which the model's callbacks fire.
class StatusModelTest : public ::testing::Test {
  protected:
    // The lambdas capture the fixture itself, which is valid because the model and the event list
    // are members of the same object.
    void SetUp() override {
        model.onChanged = [this] { events.push_back("changed"); };
        model.onRetry = [this] { events.push_back("retry"); };
        model.onRetryLaunch = [this] { events.push_back("retry-launch"); };
        model.onCancel = [this] { events.push_back("cancel"); };
    }

    StatusModel model;
    // Tests clear this after their preparatory calls, so the comparison that follows sees just the
    // events of the step being examined.
    std::vector<std::string> events;
};

TEST(StatusModelInitial, StartsOnLocationWithNothingSet) {
    const StatusModel model;
    EXPECT_EQ(model.current().phase, InstallPhase::Location);
    // The stored snapshot keeps the raw -1.0 marker while displayProgress() already resolves it to
    // 0.0, so callers drawing a bar must not read the snapshot field.
    EXPECT_EQ(model.current().progress, -1.0);
    EXPECT_EQ(model.slideIndex(), 0);
    EXPECT_FALSE(model.exitPromptVisible());
    EXPECT_FALSE(model.cancelling());
    EXPECT_EQ(model.displayProgress(), 0.0);
    EXPECT_EQ(model.statusText(), L"选择安装位置");
}

TEST(StatusModelText, EveryPhaseHasItsStatusLine) {
    struct Case {
        StatusSnapshot snapshot;
        std::wstring expected;
    };
    // In RetryWaiting and Installing a non-empty message replaces the built-in line, so these two
    // snapshots are paired with message-free ones in the table.
    StatusSnapshot retryWithMessage = snapshotOf(InstallPhase::RetryWaiting);
    retryWithMessage.message = L"3 秒后重试...";
    StatusSnapshot installingStep = snapshotOf(InstallPhase::Installing);
    installingStep.message = L"正在验证安装文件...";
    // Percentages are cut to two decimals, not rounded: 2 of 3 gives 66.66, and 999999 of 1000000
    // gives 99.99, so 100.00 appears here just for a complete download. The pair 4503599627370495
    // of 9007199254740991 lies slightly under one half and must therefore read 49.99. An unknown
    // total drops the percentage. Installing without a message changes its line once progress is
    // 0.9, and values outside the enumeration give empty text instead of failing.
    const Case cases[] = {
        {snapshotOf(InstallPhase::Location), L"选择安装位置"},
        {snapshotOf(InstallPhase::Preparing), L"正在准备，请稍后..."},
        {snapshotOf(InstallPhase::Fetching), L"正在获取版本，请稍后..."},
        {snapshotOf(InstallPhase::PreflightReady), L"预检完成，等待下载"},
        {downloading(0, 0), L"下载中，请稍后..."},
        {downloading(123, 0), L"下载中，请稍后..."},
        {downloading(1, 3), L"下载中，请稍后...33.33%"},
        {downloading(2, 3), L"下载中，请稍后...66.66%"},
        {downloading(3741, 10000), L"下载中，请稍后...37.41%"},
        {downloading(0, 10), L"下载中，请稍后...0.00%"},
        {downloading(999999, 1000000), L"下载中，请稍后...99.99%"},
        {downloading(10, 10), L"下载中，请稍后...100.00%"},
        // Large sizes must not overflow while scaling by 10000.
        {downloading(4503599627370495, 9007199254740991), L"下载中，请稍后...49.99%"},
        {downloading(std::numeric_limits<std::uint64_t>::max() - 1,
                     std::numeric_limits<std::uint64_t>::max()),
         L"下载中，请稍后...99.99%"},
        {snapshotOf(InstallPhase::RetryWaiting), L"连接中断，正在重试..."},
        {retryWithMessage, L"3 秒后重试..."},
        {snapshotOf(InstallPhase::Verifying), L"正在校验安装包，请稍后..."},
        {snapshotOf(InstallPhase::DownloadReady), L"下载校验完成，等待安装"},
        {snapshotOf(InstallPhase::Authorizing), L"请完成系统授权..."},
        {snapshotOf(InstallPhase::Installing), L"正在解压并安装，请稍后..."},
        {snapshotOf(InstallPhase::Installing, 0.9), L"正在检查安装结果..."},
        {installingStep, L"正在验证安装文件..."},
        {snapshotOf(InstallPhase::Launching), L"正在启动Vantrell..."},
        {snapshotOf(InstallPhase::Success), L"安装完成"},
        {failure(InstallPhase::Error, "download-hash", true), L"安装未完成"},
        {failure(InstallPhase::Cancelled, "cancelled", true), L"已取消安装"},
        {snapshotOf(static_cast<InstallPhase>(14)), L""},
        {snapshotOf(static_cast<InstallPhase>(-1)), L""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.snapshot.phase));
        SCOPED_TRACE(c.expected);
        StatusModel model;
        model.publish(c.snapshot);
        EXPECT_EQ(model.statusText(), c.expected);
    }
}

TEST_F(StatusModelTest, CancellingOverridesEveryStatusLineAndHidesTheSpeed) {
    model.publish(downloading(10, 100, 2048.0));
    EXPECT_EQ(model.speedText(), L"2.00 KB/s");
    model.requestExit();
    // confirmCancel() succeeds because requestExit() has just raised the prompt; without that call
    // it would return false and the model would not enter the cancelling state.
    ASSERT_TRUE(model.confirmCancel());
    EXPECT_EQ(model.statusText(), L"正在取消，请稍后...");
    EXPECT_EQ(model.speedText(), L"");
    model.publish(downloading(20, 100, 2048.0));  // still busy: stays cancelling
    EXPECT_EQ(model.statusText(), L"正在取消，请稍后...");
    // Publishing a phase that is no longer busy ends the cancelling state, which brings the
    // ordinary status line back.
    model.publish(failure(InstallPhase::Cancelled, "cancelled", true));
    EXPECT_FALSE(model.cancelling());
    EXPECT_EQ(model.statusText(), L"已取消安装");
}

TEST(StatusModelText, SpeedUsesBinaryUnitsOnlyWhileDownloading) {
    struct Case {
        double bytesPerSecond;
        std::wstring expected;
    };
    // The unit is picked from the raw value before rounding. That is why 1048575 bytes, one short
    // of the next unit, reads 1024.00 KB/s and not 1.00 MB/s. MB/s is the largest unit, so
    // 1073741824 bytes stays at 1024.00 MB/s. Plain bytes are shown without decimals.
    const Case cases[] = {
        {0.0, L"0 B/s"},           {1023.0, L"1023 B/s"},     {512.4, L"512 B/s"},
        {1024.0, L"1.00 KB/s"},    {1536.0, L"1.50 KB/s"},    {1048575.0, L"1024.00 KB/s"},
        {1048576.0, L"1.00 MB/s"}, {1572864.0, L"1.50 MB/s"}, {1073741824.0, L"1024.00 MB/s"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bytesPerSecond);
        StatusModel model;
        model.publish(downloading(1, 2, c.bytesPerSecond));
        EXPECT_EQ(model.speedText(), c.expected);
    }
    StatusModel waiting;
    // A leftover speed in a snapshot of another phase must not be shown, so this one carries
    // 4096.0 and still expects empty text.
    StatusSnapshot retry = snapshotOf(InstallPhase::RetryWaiting);
    retry.bytesPerSecond = 4096.0;
    waiting.publish(retry);
    EXPECT_EQ(waiting.speedText(), L"");
}

TEST(StatusModelProgress, PhaseTargetsAndCaps) {
    struct Case {
        StatusSnapshot snapshot;
        double expected;
    };
    // Downloading fills the range from 0.02 to 0.72: 300 of 1000 bytes gives 0.02 + 0.7 * 0.3 =
    // 0.23, and a full download ends exactly where Verifying begins. RetryWaiting, Error and
    // Cancelled have a target of 0.0, which on a model already in use simply leaves the earlier
    // progress standing. An explicit 1.0 during Installing is capped at 0.99, so a full bar is
    // left to Success.
    const Case cases[] = {
        {snapshotOf(InstallPhase::Preparing), 0.0},
        {snapshotOf(InstallPhase::Fetching), 0.0},
        {snapshotOf(InstallPhase::PreflightReady), 0.02},
        {downloading(0, 0), 0.02},
        {downloading(500, 0), 0.02},
        {downloading(300, 1000), 0.02 + 0.7 * 300.0 / 1000.0},
        {downloading(1000, 1000), 0.72},
        {snapshotOf(InstallPhase::RetryWaiting), 0.0},
        {snapshotOf(InstallPhase::Verifying), 0.72},
        {snapshotOf(InstallPhase::DownloadReady), 0.80},
        {snapshotOf(InstallPhase::Authorizing), 0.88},
        {snapshotOf(InstallPhase::Installing), 0.88},
        {snapshotOf(InstallPhase::Launching), 0.99},
        {snapshotOf(InstallPhase::Success), 1.0},
        {snapshotOf(InstallPhase::Error), 0.0},
        {snapshotOf(InstallPhase::Cancelled), 0.0},
        // An explicit progress wins over the phase target, within the cap.
        {snapshotOf(InstallPhase::Preparing, 0.5), 0.5},
        {snapshotOf(InstallPhase::Installing, 1.0), 0.99},
        {snapshotOf(InstallPhase::Success, 1.0), 1.0},
        {snapshotOf(InstallPhase::Error, 0.3), 0.3},
        {snapshotOf(InstallPhase::Verifying, 0.0), 0.0},
        // Any negative progress means "derive from the phase".
        {snapshotOf(InstallPhase::Verifying, -0.5), 0.72},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.snapshot.phase));
        SCOPED_TRACE(c.snapshot.progress);
        // A new model per case is required here. Progress holds its highest value, so a shared
        // model would carry one row's result into the next.
        StatusModel model;
        model.publish(c.snapshot);
        EXPECT_DOUBLE_EQ(model.progress(), c.expected);
        EXPECT_DOUBLE_EQ(model.displayProgress(), c.expected);
    }
}

TEST_F(StatusModelTest, ProgressNeverGoesBackExceptOnLocation) {
    model.publish(snapshotOf(InstallPhase::Preparing, 0.5));
    // These bytes alone would give 0.23, which is below the 0.5 already reached, so the higher
    // value stays.
    model.publish(downloading(300, 1000));
    EXPECT_DOUBLE_EQ(model.progress(), 0.5);
    // Now the bytes give 0.02 + 0.63 = 0.65, which passes 0.5 and is taken.
    model.publish(downloading(900, 1000));
    EXPECT_DOUBLE_EQ(model.progress(), 0.02 + 0.7 * 0.9);
    model.publish(snapshotOf(InstallPhase::Installing));
    // Sixty seconds of creep moves from 0.88 to about 0.915. The failure that follows has a target
    // of 0.0, yet both the reported progress and the creep survive it, so the bar does not drop
    // when an error appears.
    model.advanceCreep(60.0);
    ASSERT_GT(model.creep(), 0.88);
    model.publish(failure(InstallPhase::Error, "install-failed", true));
    EXPECT_DOUBLE_EQ(model.progress(), 0.88);
    EXPECT_GT(model.displayProgress(), 0.88);

    // Returning to Location starts a new run, so it clears the creep as well as the progress.
    // Clearing one alone would leave the displayed value high.
    model.publish(snapshotOf(InstallPhase::Location));
    EXPECT_EQ(model.progress(), 0.0);
    EXPECT_EQ(model.creep(), 0.0);
    EXPECT_EQ(model.displayProgress(), 0.0);

    // Location with an explicit progress starts from zero and then takes it.
    model.publish(snapshotOf(InstallPhase::Installing));
    model.publish(snapshotOf(InstallPhase::Location, 0.25));
    EXPECT_DOUBLE_EQ(model.progress(), 0.25);
}

TEST_F(StatusModelTest, InvalidSnapshotsLeaveTheModelUnchanged) {
    StatusSnapshot before = downloading(100, 1000, 10.0);
    before.message = L"之前";
    model.publish(before);
    // Raising the prompt first gives the rejected snapshots one more piece of state they could
    // disturb, besides the message, bytes and progress set above.
    model.requestExit();
    events.clear();
    const double progressBefore = model.progress();

    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double infinity = std::numeric_limits<double>::infinity();
    struct Case {
        const char* label;
        StatusSnapshot snapshot;
    };
    StatusSnapshot badSpeedNan = downloading(1, 2, nan);
    StatusSnapshot badSpeedInf = downloading(1, 2, infinity);
    StatusSnapshot badSpeedNegative = downloading(1, 2, -1.0);
    // Rows for Location and Success matter because accepting them would change the phase, and
    // Location would also reset progress. The values -1.0000001 and 1.0000001 sit just outside the
    // accepted range of -1 to 1.
    const Case cases[] = {
        {"downloaded beyond total", downloading(1001, 1000)},
        {"speed NaN", badSpeedNan},
        {"speed infinite", badSpeedInf},
        {"speed negative", badSpeedNegative},
        {"progress NaN", snapshotOf(InstallPhase::Location, nan)},
        {"progress infinite", snapshotOf(InstallPhase::Location, infinity)},
        {"progress -infinite", snapshotOf(InstallPhase::Location, -infinity)},
        {"progress below -1", snapshotOf(InstallPhase::Location, -1.0000001)},
        {"progress above 1", snapshotOf(InstallPhase::Success, 1.0000001)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // A try block is used so that the exception text can be checked along with its type;
        // ADD_FAILURE reports the case where nothing was thrown.
        try {
            model.publish(c.snapshot);
            ADD_FAILURE() << "accepted";
        } catch (const std::invalid_argument& error) {
            EXPECT_STREQ(error.what(), "无效的下载字节快照");
        }
        EXPECT_EQ(model.current().phase, InstallPhase::Downloading);
        EXPECT_EQ(model.current().message, L"之前");
        EXPECT_EQ(model.current().downloadedBytes, 100u);
        EXPECT_EQ(model.progress(), progressBefore);
        EXPECT_TRUE(model.exitPromptVisible());
        EXPECT_TRUE(events.empty());
    }

    // The bounds themselves are valid, and so are bytes without a known total.
    model.publish(downloading(5000, 0));
    model.publish(snapshotOf(InstallPhase::Preparing, -1.0));
    model.publish(snapshotOf(InstallPhase::Success, 1.0));
    // Three accepted snapshots give three notifications, one per publish, with none left over from
    // the rejected ones.
    EXPECT_EQ(events.size(), 3u);
}

TEST_F(StatusModelTest, PublishStoresTheWholeSnapshotAndNotifies) {
    StatusSnapshot success = snapshotOf(InstallPhase::Success);
    success.cleanupDeferred = true;
    success.code = "installed";
    success.preflightResult = std::make_shared<const PreflightResult>();
    model.publish(success);
    EXPECT_EQ(events, std::vector<std::string>{"changed"});
    EXPECT_TRUE(model.current().cleanupDeferred);
    EXPECT_EQ(model.current().code, "installed");
    // Comparing the shared pointers checks that the model holds the same result object and not a
    // copy of its contents.
    EXPECT_EQ(model.current().preflightResult, success.preflightResult);

    // This snapshot leaves the optional fields at their defaults. Publishing replaces the whole
    // state, so nothing from the success before it may remain.
    model.publish(snapshotOf(InstallPhase::Preparing));
    EXPECT_FALSE(model.current().cleanupDeferred);
    EXPECT_EQ(model.current().code, "");
    EXPECT_EQ(model.current().preflightResult, nullptr);
}

TEST(StatusModelPhases, BusyCancellableAndCarouselByPhase) {
    // The loop relies on the numeric order of InstallPhase: 0 to 13 are the valid values, 1 to 10
    // are busy, and 1 to 7 can still be cancelled. Inserting or moving a phase shifts these
    // ranges.
    for (int value = 0; value <= 13; ++value) {
        SCOPED_TRACE(value);
        StatusModel model;
        model.publish(snapshotOf(static_cast<InstallPhase>(value)));
        const bool busy = value >= 1 && value <= 10;
        EXPECT_EQ(model.isBusy(), busy);
        EXPECT_EQ(model.canCancel(), value >= 1 && value <= 7);
        EXPECT_EQ(model.carouselRunning(), busy);
        // requestExit() returns true when the program may close at once. In a busy phase it
        // returns false and shows the prompt instead.
        EXPECT_EQ(model.requestExit(), !busy);
        EXPECT_EQ(model.exitPromptVisible(), busy);
        // This holds for all the phases, though for two reasons: the prompt pauses a running
        // carousel, and phases that are not busy never started one.
        EXPECT_FALSE(model.carouselRunning());
    }
}

TEST_F(StatusModelTest, ExitPromptAndCancelRules) {
    model.publish(snapshotOf(InstallPhase::Verifying));
    events.clear();

    EXPECT_FALSE(model.confirmCancel());  // no prompt shown yet
    EXPECT_TRUE(events.empty());

    EXPECT_FALSE(model.requestExit());
    EXPECT_TRUE(model.exitPromptVisible());
    model.dismissExitPrompt();
    EXPECT_FALSE(model.exitPromptVisible());
    // The extra parentheses keep the preprocessor from treating the comma inside the braces as a
    // separator between macro arguments.
    EXPECT_EQ(events, (std::vector<std::string>{"changed", "changed"}));

    events.clear();
    model.requestExit();
    EXPECT_TRUE(model.confirmCancel());
    EXPECT_TRUE(model.cancelling());
    EXPECT_FALSE(model.canCancel());
    EXPECT_FALSE(model.carouselRunning());
    // The first "changed" comes from requestExit() and the second from confirmCancel(). The order
    // matters: listeners are told about the cancelling state before onCancel runs.
    EXPECT_EQ(events, (std::vector<std::string>{"changed", "changed", "cancel"}));

    events.clear();
    EXPECT_FALSE(model.confirmCancel());  // already cancelling
    EXPECT_TRUE(events.empty());

    // A failed cancellation must not leave the user stuck, so reaching Error drops both the
    // cancelling flag and the prompt.
    model.publish(failure(InstallPhase::Error, "cancel-failed", false));
    EXPECT_FALSE(model.cancelling());
    EXPECT_FALSE(model.exitPromptVisible());
}

TEST(StatusModelCancel, RefusedOnceInstallationHasBegun) {
    for (InstallPhase phase :
         {InstallPhase::Authorizing, InstallPhase::Installing, InstallPhase::Launching}) {
        SCOPED_TRACE(static_cast<int>(phase));
        StatusModel model;
        bool cancelled = false;
        model.onCancel = [&] { cancelled = true; };
        model.publish(snapshotOf(phase));
        // The prompt still appears in these phases because they are busy, but confirming it is
        // refused and onCancel stays silent.
        ASSERT_FALSE(model.requestExit());
        ASSERT_TRUE(model.exitPromptVisible());
        EXPECT_FALSE(model.confirmCancel());
        EXPECT_FALSE(model.cancelling());
        EXPECT_FALSE(cancelled);
    }
}

TEST_F(StatusModelTest, RetryOnlyFromRetryableFailure) {
    struct Case {
        StatusSnapshot snapshot;
        bool expected;
    };
    // The retryable flag is not enough by itself. The phase must also be Error or Cancelled, which
    // this snapshot checks.
    StatusSnapshot retryableSuccess = snapshotOf(InstallPhase::Success);
    retryableSuccess.retryable = true;
    const Case cases[] = {
        {failure(InstallPhase::Error, "download-hash", true), true},
        {failure(InstallPhase::Cancelled, "cancelled", true), true},
        {failure(InstallPhase::Error, "downgrade", false), false},
        {failure(InstallPhase::Cancelled, "cancelled", false), false},
        {retryableSuccess, false},
        {downloading(1, 2), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.snapshot.code);
        SCOPED_TRACE(static_cast<int>(c.snapshot.phase));
        // Passing through Location clears progress and any state left by the previous row, since
        // the model is shared by the whole loop.
        model.publish(snapshotOf(InstallPhase::Location));
        model.publish(c.snapshot);
        model.publish(c.snapshot);  // keeps phase; progress stays what it was
        events.clear();
        EXPECT_EQ(model.retry(), c.expected);
        if (c.expected) {
            EXPECT_EQ(events, (std::vector<std::string>{"changed", "retry"}));
            EXPECT_EQ(model.current().phase, InstallPhase::Preparing);
            // The failure code outlives the retry while the message, the retryable flag and the
            // progress are reset, so an onRetry handler can still read what went wrong.
            EXPECT_EQ(model.current().code, c.snapshot.code);
            EXPECT_EQ(model.current().message, L"");
            EXPECT_FALSE(model.current().retryable);
            EXPECT_EQ(model.current().progress, -1.0);
        } else {
            EXPECT_TRUE(events.empty());
            EXPECT_EQ(model.current().phase, c.snapshot.phase);
        }
    }
}

TEST_F(StatusModelTest, RetryResetsProgressAndCreep) {
    model.publish(snapshotOf(InstallPhase::Installing));
    model.advanceCreep(30.0);
    model.publish(failure(InstallPhase::Error, "install-failed", true));
    ASSERT_GT(model.displayProgress(), 0.88);
    // Without this reset the rule that progress holds its highest value would keep the new attempt
    // at the old 0.88 or above.
    ASSERT_TRUE(model.retry());
    EXPECT_EQ(model.progress(), 0.0);
    EXPECT_EQ(model.creep(), 0.0);
    EXPECT_EQ(model.displayProgress(), 0.0);
}

TEST_F(StatusModelTest, RetryLaunchOnlyAfterSuccessWithoutRestart) {
    struct Case {
        InstallPhase phase;
        bool rebootRequired;
        bool expected;
    };
    // A pending restart blocks launching even after Success, and the other phases are refused
    // whatever the flag says.
    const Case cases[] = {
        {InstallPhase::Success, false, true},
        {InstallPhase::Success, true, false},
        {InstallPhase::Launching, false, false},
        {InstallPhase::Error, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.phase));
        SCOPED_TRACE(c.rebootRequired);
        StatusSnapshot snapshot = snapshotOf(c.phase);
        snapshot.rebootRequired = c.rebootRequired;
        model.publish(snapshot);
        events.clear();
        EXPECT_EQ(model.retryLaunch(), c.expected);
        // An accepted launch retry fires its own callback without "changed", because the snapshot
        // itself is not altered.
        EXPECT_EQ(events, c.expected ? std::vector<std::string>{"retry-launch"}
                                     : std::vector<std::string>{});
        EXPECT_EQ(model.current().phase, c.phase);
    }

    StatusModel withoutCallback;
    withoutCallback.publish(snapshotOf(InstallPhase::Success));
    // The result tells whether the retry was allowed, not whether anyone was listening, so an
    // unset callback is tolerated.
    EXPECT_TRUE(withoutCallback.retryLaunch());
}

TEST_F(StatusModelTest, CarouselAdvancesOnlyWhileRunning) {
    model.nextSlide();  // Location: carousel stopped
    EXPECT_EQ(model.slideIndex(), 0);
    EXPECT_TRUE(events.empty());

    model.publish(snapshotOf(InstallPhase::Downloading));
    // There are five slides, so the step after index 4 wraps to 0.
    for (int expected : {1, 2, 3, 4, 0, 1}) {
        model.nextSlide();
        EXPECT_EQ(model.slideIndex(), expected);
    }
    // The open prompt stops the carousel, so the next call leaves the index at 1.
    model.requestExit();
    model.nextSlide();
    EXPECT_EQ(model.slideIndex(), 1);

    model.selectSlide(4);  // the user may pick a slide even while the carousel is stopped
    EXPECT_EQ(model.slideIndex(), 4);
    EXPECT_EQ(events.back(), "changed");
}

TEST_F(StatusModelTest, SelectSlideRefusesIndicesOutsideTheTable) {
    model.selectSlide(2);
    events.clear();
    // Index 5 is the first one past the end. The smallest 32-bit value checks the far negative
    // side, and a refused index changes neither the slide nor the event list.
    for (std::int32_t index : {5, 100, -1, std::numeric_limits<std::int32_t>::min()}) {
        SCOPED_TRACE(index);
        try {
            model.selectSlide(index);
            ADD_FAILURE() << "accepted";
        } catch (const std::out_of_range& error) {
            EXPECT_STREQ(error.what(), "轮播页超出范围");
        }
        EXPECT_EQ(model.slideIndex(), 2);
    }
    EXPECT_TRUE(events.empty());
}

TEST(Slides, TableMatchesIndices) {
    const char* names[] = {"skin", "blemish", "reshape", "color", "background"};
    const char* captions[] = {"质感磨皮", "面部祛瑕疵", "面部塑形", "智能调色", "换背景"};
    // Each entry's index must equal its position, since slide indices are used to look up the
    // table. Both expected arrays have to grow together with kSlideCount because the loop reads
    // them by the same index.
    for (std::int32_t i = 0; i < kSlideCount; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(kSlides[static_cast<std::size_t>(i)].index, i);
        EXPECT_EQ(kSlides[static_cast<std::size_t>(i)].name, names[i]);
        EXPECT_EQ(kSlides[static_cast<std::size_t>(i)].caption, captions[i]);
    }
}

double approach(double ceiling, double base, double seconds, double timeConstant) {
    return ceiling - std::exp(-seconds / timeConstant) * (ceiling - base);
}

TEST(StatusModelCreep, InstallingCreepsTowardTwoCeilings) {
    StatusModel model;
    model.publish(snapshotOf(InstallPhase::Installing));
    ASSERT_DOUBLE_EQ(model.progress(), 0.88);

    model.advanceCreep(30.0);
    double expected = approach(0.97, 0.88, 30.0, 120.0);
    EXPECT_DOUBLE_EQ(model.creep(), expected);
    model.advanceCreep(0.016);
    // The second step starts from the creep already reached and not from the reported 0.88, so
    // small frame steps add up.
    expected = approach(0.97, expected, 0.016, 120.0);
    EXPECT_DOUBLE_EQ(model.creep(), expected);
    EXPECT_DOUBLE_EQ(model.displayProgress(), expected);

    // However long it waits, the creep stays just below the ceiling.
    model.advanceCreep(1e9);
    // After such a long wait the exponential is zero and the formula alone would land on 0.97
    // exactly. The strict comparison demands a value below it, while EXPECT_DOUBLE_EQ allows a
    // difference of four representable steps at most, so the limit must sit directly under the
    // ceiling.
    EXPECT_LT(model.creep(), 0.97);
    EXPECT_DOUBLE_EQ(model.creep(), 0.97);

    // Once the installer reports 0.97 the second, faster stage starts from there.
    model.publish(snapshotOf(InstallPhase::Installing, 0.97));
    model.advanceCreep(10.0);
    // This stage runs from 0.97 toward 0.995 with a constant of 20 s, so ten seconds reach about
    // 0.9798.
    expected = approach(0.995, 0.97, 10.0, 20.0);
    EXPECT_DOUBLE_EQ(model.creep(), expected);
    model.advanceCreep(1e9);
    EXPECT_LT(model.creep(), 0.995);
    EXPECT_GT(model.creep(), 0.99);
}

TEST(StatusModelCreep, VerifyingCreepsTowardTwoCeilings) {
    StatusModel model;
    model.publish(snapshotOf(InstallPhase::Verifying));
    model.advanceCreep(5.0);
    double expected = approach(0.80, 0.72, 5.0, 20.0);
    EXPECT_DOUBLE_EQ(model.creep(), expected);
    model.advanceCreep(1e9);
    EXPECT_LT(model.creep(), 0.80);

    // Verifying the installer after the download (progress already 0.80).
    model.publish(snapshotOf(InstallPhase::DownloadReady));
    // Verifying has a target of 0.72, but the 0.80 from DownloadReady is kept. That higher
    // progress is what selects the second ceiling of 0.88.
    model.publish(snapshotOf(InstallPhase::Verifying));
    ASSERT_DOUBLE_EQ(model.progress(), 0.80);
    // Creep continues from whichever is further along. Here that is the reported 0.80, since the
    // first stage stopped just below it, and seven seconds then lead to about 0.824.
    const double base = std::max(model.progress(), model.creep());
    model.advanceCreep(7.0);
    expected = approach(0.88, base, 7.0, 20.0);
    EXPECT_DOUBLE_EQ(model.creep(), expected);
}

TEST(StatusModelCreep, StandsStillWhereItDoesNotApply) {
    struct Case {
        const char* label;
        InstallPhase phase;
        double seconds;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // The first four rows use a valid time in phases without creep; the others use Installing,
    // which does creep, with times that are not positive and finite. Creep must stay at exactly
    // 0.0 and not even jump to the current progress.
    const Case cases[] = {
        {"downloading", InstallPhase::Downloading, 5.0},
        {"authorizing", InstallPhase::Authorizing, 5.0},
        {"launching", InstallPhase::Launching, 5.0},
        {"error", InstallPhase::Error, 5.0},
        {"zero time", InstallPhase::Installing, 0.0},
        {"negative time", InstallPhase::Installing, -1.0},
        {"NaN time", InstallPhase::Installing, nan},
        {"infinite time", InstallPhase::Installing, std::numeric_limits<double>::infinity()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        StatusModel model;
        model.publish(snapshotOf(c.phase));
        model.advanceCreep(c.seconds);
        EXPECT_EQ(model.creep(), 0.0);
    }

    // Above the ceiling already: nothing to creep.
    StatusModel above;
    // At 0.9 the progress is beyond both Verifying ceilings, and moving toward a ceiling would
    // pull the bar backwards.
    above.publish(snapshotOf(InstallPhase::Verifying, 0.9));
    above.advanceCreep(5.0);
    EXPECT_EQ(above.creep(), 0.0);

    // While cancelling, the bar must not pretend to progress.
    StatusModel cancelling;
    cancelling.publish(snapshotOf(InstallPhase::Verifying));
    cancelling.requestExit();
    ASSERT_TRUE(cancelling.confirmCancel());
    cancelling.advanceCreep(5.0);
    EXPECT_EQ(cancelling.creep(), 0.0);
}

TEST(StatusModelEase, MovesTowardTargetAndSnaps) {
    struct Case {
        const char* label;
        double current;
        double target;
        double seconds;
        double expected;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // A target below the current value is taken at once, even with no elapsed time, so a reset bar
    // does not slide back slowly. Upward moves ease with a constant of 0.12 s: one frame of 0.016
    // s from 0.2 toward 0.6 gives about 0.25. A tiny remaining gap is closed completely, so the
    // bar settles on the target.
    const Case cases[] = {
        {"jumps back at once", 0.8, 0.3, 0.016, 0.3},
        {"jumps back even without time", 0.8, 0.3, 0.0, 0.3},
        {"no time keeps current", 0.2, 0.6, 0.0, 0.2},
        {"negative time keeps current", 0.2, 0.6, -0.1, 0.2},
        {"NaN time keeps current", 0.2, 0.6, nan, 0.2},
        {"one frame", 0.2, 0.6, 0.016, 0.6 - std::exp(-0.016 / 0.12) * 0.4},
        {"one time constant", 0.0, 1.0, 0.12, 1.0 - std::exp(-1.0)},
        {"snaps when close", 0.99999, 1.0, 0.016, 1.0},
        {"snaps after a long pause", 0.1, 0.9, 10.0, 0.9},
        {"already there", 0.5, 0.5, 0.016, 0.5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // easeToward() is static and works from its arguments alone, so the caller has to keep the
        // current value between frames.
        EXPECT_DOUBLE_EQ(StatusModel::easeToward(c.current, c.target, c.seconds), c.expected);
    }
}

TEST(LocationModel, HoldsLocationAndItsStatusModel) {
    LocationModel model(L"C:\\Program Files\\Vantrell");
    EXPECT_EQ(model.installLocation, L"C:\\Program Files\\Vantrell");
    EXPECT_EQ(model.statusModel.current().phase, InstallPhase::Location);
    std::wstring confirmed;
    model.onLocationConfirmed = [&](const std::wstring& location) { confirmed = location; };
    // The test calls the callback itself, so this checks that it can be assigned and receives the
    // location, not when the model would trigger it.
    model.onLocationConfirmed(model.installLocation);
    EXPECT_EQ(confirmed, L"C:\\Program Files\\Vantrell");
}

}  // namespace
}  // namespace installer
