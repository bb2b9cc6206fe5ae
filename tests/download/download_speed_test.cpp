#include <gtest/gtest.h>

#include <chrono>

#include "download/download_speed.h"

namespace installer {
namespace {

using namespace std::chrono_literals;
using Clock = DownloadSpeed::Clock;

TEST(DownloadSpeedTest, AveragesOverTheLastThreeSecondsAndRefreshesOncePerSecond) {
    DownloadSpeed speed;
    const Clock::time_point start{};
    speed.reset(start);
    // 1000 bytes per 100 ms for two seconds.
    for (int tick = 1; tick <= 20; ++tick) {
        const double value = speed.update(start + tick * 100ms, tick * 1000u);
        if (tick < 10) {
            EXPECT_EQ(value, 0.0) << "refreshed before a second passed, tick " << tick;
        }
    }
    EXPECT_NEAR(speed.current(), 10000.0, 1e-6);

    // Then nothing arrives: after the window passed the old bytes no longer count.
    for (int tick = 21; tick <= 60; ++tick) {
        speed.update(start + tick * 100ms, 20000);
    }
    EXPECT_NEAR(speed.current(), 0.0, 1e-6);
}

TEST(DownloadSpeedTest, InterpolatesTheIntervalThatStraddlesTheWindowStart) {
    DownloadSpeed speed;
    const Clock::time_point start{};
    speed.reset(start);
    // 4000 bytes in the first two seconds, then 3000 in the next two seconds.
    speed.update(start + 2s, 4000);
    const double value = speed.update(start + 4s, 7000);
    // Window [1 s, 4 s]: half of the first interval (2000) plus the 3000 after it.
    EXPECT_NEAR(value, 5000.0 / 3.0, 1e-6);
}

}  // namespace
}  // namespace installer
