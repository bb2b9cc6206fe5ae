/*
 * Estimates bytes per second over a sliding window from cumulative byte counts, recomputing about
 * once a second and returning the held value in between.
 */
#include "download/download_speed.h"

namespace installer {

namespace {
constexpr std::chrono::seconds kWindow{3};
}  // namespace

void DownloadSpeed::reset(Clock::time_point now) {
    samples_.clear();
    samples_.emplace_back(now, 0);
    computedAt_ = now;
    speed_ = 0.0;
}

double DownloadSpeed::update(Clock::time_point now, std::uint64_t bytesReceived) {
    if (samples_.empty()) {
        reset(now);
    }
    const Clock::time_point windowStart = now - kWindow;
    if (samples_.back().first < now) {
        samples_.emplace_back(now, bytesReceived);
        // Keeps one sample at or before the window's start, which the interpolation below needs.
        while (samples_.size() > 2 && samples_[1].first <= windowStart) {
            samples_.pop_front();
        }
    }
    if (now - computedAt_ <= std::chrono::nanoseconds(999999999)) {
        return speed_;
    }
    computedAt_ = now;
    const auto [t0, b0] = samples_.front();
    const auto seconds = [](Clock::duration d) { return std::chrono::duration<double>(d).count(); };
    if (t0 < windowStart && samples_.size() > 1) {
        // Samples of 100 bytes at 1 s and 300 at 3 s, with 700 at 5 s: the window opens at 2 s,
        // half of the 200 bytes fall before it, and the speed is (600 - 100) / 3, about 167.
        const auto [t1, b1] = samples_[1];
        // The share of the first interval's bytes that arrived before the window opened.
        const double before =
            static_cast<double>(b1 - b0) * seconds(windowStart - t0) / seconds(t1 - t0);
        speed_ = (static_cast<double>(bytesReceived - b0) - before) / seconds(kWindow);
    } else if (now > t0) {
        speed_ = static_cast<double>(bytesReceived - b0) / seconds(now - t0);
    }
    if (speed_ < 0.0) {
        speed_ = 0.0;
    }
    return speed_;
}

}  // namespace installer
