#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <utility>

namespace installer {

// The download speed over the last three seconds, refreshed at most once a second, from the
// running byte count of one request. Times are passed in, so the estimate is a pure function of
// its samples. Not synchronized: the download service updates it under its lock.
class DownloadSpeed {
  public:
    using Clock = std::chrono::steady_clock;

    // Forgets everything: one sample (now, 0), speed 0, last computation now.
    void reset(Clock::time_point now);

    // Adds the sample (now, bytesReceived) when it is newer than the newest, drops samples that
    // lie wholly before now - 3 s (keeping two), and recomputes the speed when more than a
    // second passed since the last computation; returns bytes per second.
    double update(Clock::time_point now, std::uint64_t bytesReceived);

    double current() const { return speed_; }

  private:
    std::deque<std::pair<Clock::time_point, std::uint64_t>> samples_;
    Clock::time_point computedAt_{};
    double speed_ = 0.0;
};

}  // namespace installer
