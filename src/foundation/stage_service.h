#pragma once

#include <functional>
#include <utility>

namespace installer {

// What every stage of the flow (the preflight, the download, the install) offers whoever runs
// it: stop it, run it again after its failure, ask whether it still works, and hear when a run
// has ended. Starting stays with each service, since each takes its own input (start(...)). GUI
// thread only.
class StageService {
  public:
    // Runs whenever a run of the service has ended, whatever its outcome, after the service has
    // published that outcome.
    std::function<void()> onStopped;

    virtual ~StageService() = default;

    // Stops the running work (as far as the service can still stop it); the service publishes
    // Cancelled (or Error) and then reports that it stopped.
    virtual void cancel() = 0;
    // Runs again after the failure the status model shows.
    virtual void retry() = 0;
    // True while the service has work in progress that has not yet reported its end.
    virtual bool running() const = 0;

    // Adds `handler` to what onStopped runs; handlers added earlier run first.
    void whenStopped(std::function<void()> handler) {
        onStopped = [earlier = std::move(onStopped), handler = std::move(handler)] {
            if (earlier) {
                earlier();
            }
            handler();
        };
    }

  protected:
    StageService() = default;

    // Calls onStopped, if set.
    void reportStopped() const {
        if (onStopped) {
            onStopped();
        }
    }
};

}  // namespace installer
