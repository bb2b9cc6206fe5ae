#pragma once

#include <functional>
#include <utility>

namespace installer {

// What the controller needs of a service once it runs, whichever stage it serves: stop it, run
// it again after its failure, ask whether it still works, and hear when a run has ended.
// Starting stays with each service, since each takes its own input. GUI thread only.
class StageService {
  public:
    virtual ~StageService() = default;

    // Stops the running work; the service publishes Cancelled (or Error) and then reports that
    // it stopped.
    virtual void cancel() = 0;
    // Runs again after the failure the status model shows.
    virtual void retry() = 0;
    // True while the service has work in progress that a cancel would stop.
    virtual bool running() const = 0;
    // Adds `handler` to what runs whenever the service reports that a run stopped; handlers added
    // earlier run first.
    virtual void whenStopped(std::function<void()> handler) = 0;
};

// A service with cancel(), retry(), running() and an `onStopped` callback, seen as a stage.
// `service` is not owned and must outlive the adapter.
template <class Service>
class ServiceStage final : public StageService {
  public:
    explicit ServiceStage(Service& service) : service_(service) {}

    void cancel() override { service_.cancel(); }
    void retry() override { service_.retry(); }
    bool running() const override { return service_.running(); }
    void whenStopped(std::function<void()> handler) override {
        std::function<void()> earlier = std::move(service_.onStopped);
        service_.onStopped = [earlier = std::move(earlier), handler = std::move(handler)] {
            if (earlier) {
                earlier();
            }
            handler();
        };
    }

  private:
    Service& service_;
};

}  // namespace installer
