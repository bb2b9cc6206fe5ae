#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "foundation/install_phase.h"
#include "foundation/status_snapshot.h"

namespace installer {

// The state of the whole flow, shared by the services (which publish snapshots) and the window
// (which observes it and forwards the user's decisions through the callbacks). Besides the last
// snapshot it holds the view state the flow rules depend on: carousel slide, exit prompt,
// cancelling flag, and the two progress values.
//
// GUI thread only. Nothing blocks. Callbacks may be left empty; an empty callback is skipped.
class StatusModel {
  public:
    std::function<void()> onChanged;      // the model changed; the window redraws
    std::function<void()> onRetry;        // the user asked to retry a failure
    std::function<void()> onRetryLaunch;  // the user asked to start the installed program again
    std::function<void()> onCancel;       // the user confirmed cancelling

    // Validates and applies a snapshot: Location resets both progress values; otherwise progress
    // moves up to the snapshot's explicit progress or the phase's fixed target (capped at 0.99,
    // 1.0 in Success) and never back. A non-busy phase clears the exit prompt and the cancelling
    // flag. Then onChanged.
    // Throws std::invalid_argument("无效的下载字节快照") when downloaded exceeds a non-zero total,
    // or the speed or the progress is not a finite number in range; the model is then unchanged
    // and onChanged is not called.
    void publish(const StatusSnapshot& snapshot);

    // Lets the progress creep toward a ceiling during long Verifying and Installing steps,
    // exponentially with the elapsed time `seconds`; never reaches the ceiling. Ignored while
    // cancelling or for a non-positive or non-finite time. Does not call onChanged.
    void advanceCreep(double seconds);

    // The progress to show: the larger of progress and creep.
    double displayProgress() const;

    bool isBusy() const;           // phase 1..10
    bool canCancel() const;        // phase 1..7 and not cancelling
    bool carouselRunning() const;  // busy, no exit prompt, not cancelling

    // Moves the carousel to the next slide (wrapping) while it runs, then onChanged.
    void nextSlide();
    // Shows slide `index`, then onChanged. Throws std::out_of_range("轮播页超出范围") for an index
    // outside 0..4.
    void selectSlide(std::int32_t index);

    // True when the window may close now. In a busy phase shows the exit prompt instead (then
    // onChanged) and returns false.
    bool requestExit();
    // Hides the exit prompt, then onChanged.
    void dismissExitPrompt();
    // With the exit prompt shown and canCancel: marks the model cancelling, calls onChanged and
    // onCancel, returns true. Otherwise returns false and does nothing.
    bool confirmCancel();
    // In Success without a required restart: calls onRetryLaunch and returns true. Otherwise
    // returns false and does nothing.
    bool retryLaunch();
    // In a retryable Error or Cancelled: resets both progress values, publishes Preparing that
    // keeps the failed code (for the retry handler), calls onRetry and returns true. Otherwise
    // returns false and does nothing.
    bool retry();

    // The status line of the current phase.
    std::wstring statusText() const;
    // The download speed ("1.50 MB/s", 1024-based units) in Downloading; empty otherwise.
    std::wstring speedText() const;

    // Eases a drawn value toward target over `seconds` (time constant 0.12 s); jumps straight
    // down when current is above target and snaps to target once within 0.00001.
    static double easeToward(double current, double target, double seconds);

    const StatusSnapshot& current() const { return current_; }
    std::int32_t slideIndex() const { return slideIndex_; }
    bool exitPromptVisible() const { return exitPromptVisible_; }
    bool cancelling() const { return cancelling_; }
    double progress() const { return progress_; }  // monotonic overall progress
    double creep() const { return creep_; }        // time-driven progress during long steps

  private:
    void notifyChanged();

    StatusSnapshot current_;
    std::int32_t slideIndex_ = 0;
    bool exitPromptVisible_ = false;
    bool cancelling_ = false;
    double progress_ = 0.0;
    double creep_ = 0.0;
};

}  // namespace installer
