#pragma once

#include <chrono>
#include <functional>
#include <memory>

// The toolkit's event processing for tests that run without a window: thread events queued with
// QueueEvent, pending events and timers (wxTimer) are delivered while the test waits in
// pumpEventsUntil().
//
//   installer::test_support::WxEventPump pump;  // a member of the fixture
//   request.start();
//   ASSERT_TRUE(pump.runUntil([&] { return ended; }, std::chrono::seconds(10)));
//
// Create it on the test's main thread. Toolkit logs go to standard error and a failed toolkit
// assertion fails the running test instead of opening a dialog.
namespace installer::test_support {

class WxEventPump {
  public:
    WxEventPump();
    ~WxEventPump();
    WxEventPump(const WxEventPump&) = delete;
    WxEventPump& operator=(const WxEventPump&) = delete;

    // Delivers events until `done` returns true (true) or `limit` passes (false).
    bool runUntil(const std::function<bool()>& done, std::chrono::milliseconds limit);
    // Delivers events for `duration`, whatever happens.
    void runFor(std::chrono::milliseconds duration);

  private:
    class Loop;
    std::unique_ptr<Loop> loop_;
};

}  // namespace installer::test_support
