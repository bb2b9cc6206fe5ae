#pragma once

// Brings up the toolkit once per test process for tests that create windows or draw with the
// toolkit. Logs go to standard error and a failed toolkit assertion fails the running test
// instead of opening a dialog. Needs a display (the suite runs under xvfb-run).

#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <thread>

#include <gtest/gtest.h>
#include <wx/app.h>
#include <wx/evtloop.h>
#include <wx/image.h>
#include <wx/init.h>
#include <wx/log.h>

namespace installer::test {

class GuiTestApp : public wxApp {
  public:
    bool OnInit() override { return true; }
};

inline void failOnToolkitAssert(const wxString& file, int line, const wxString& function,
                                const wxString& condition, const wxString& message) {
    std::fprintf(stderr, "toolkit assertion %s failed at %s:%d in %s: %s\n",
                 condition.utf8_str().data(), file.utf8_str().data(), line,
                 function.utf8_str().data(), message.utf8_str().data());
    ADD_FAILURE() << "toolkit assertion failed: " << condition.utf8_str().data() << " "
                  << message.utf8_str().data();
}

// True when the toolkit is up; the first call starts it.
inline bool ensureGuiToolkit() {
    static const bool started = [] {
        wxSetAssertHandler(failOnToolkitAssert);
        wxApp::SetInstance(new GuiTestApp);
        static int argc = 1;
        static char name[] = "ui_tests";
        static char* argv[] = {name, nullptr};
        if (!wxEntryStart(argc, argv)) {
            return false;
        }
        delete wxLog::SetActiveTarget(new wxLogStderr);
        if (!wxTheApp->CallOnInit()) {
            return false;
        }
        wxInitAllImageHandlers();
        return true;
    }();
    return started;
}

// Runs the toolkit's pending events (posted calls, timers, paints) until `done` returns true or
// about `limitMilliseconds` have passed; returns whether `done` was met. Events are dispatched one
// at a time against the deadline: a yield that drains the queue never returns when a 16 ms
// animation tick takes longer than 16 ms (as it does in a sanitizer build).
inline bool pumpEventsUntil(const std::function<bool()>& done, int limitMilliseconds) {
    // A fixture whose set-up skipped the test for want of a display still tears down: without a
    // toolkit there is no event loop to run.
    if (!ensureGuiToolkit()) {
        return done();
    }
    const auto end =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMilliseconds);
    std::unique_ptr<wxGUIEventLoop> ownLoop;
    wxEventLoopBase* loop = wxEventLoopBase::GetActive();
    if (loop == nullptr) {
        ownLoop = std::make_unique<wxGUIEventLoop>();
        loop = ownLoop.get();
    }
    wxEventLoopActivator activate(loop);
    do {
        wxTheApp->ProcessPendingEvents();
        while (loop->Pending() && std::chrono::steady_clock::now() < end) {
            loop->Dispatch();
        }
        wxTheApp->ProcessIdle();  // idle handlers and the deletion of closed windows
        if (done()) {
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    } while (std::chrono::steady_clock::now() < end);
    return done();
}

// Runs the toolkit's pending events for about `milliseconds`, whatever happens: for settling
// after simulated input, and for showing that something does not happen.
inline void pumpEvents(int milliseconds = 50) {
    pumpEventsUntil([] { return false; }, milliseconds);
}

}  // namespace installer::test

#define REQUIRE_GUI_TOOLKIT()                                                            \
    do {                                                                                 \
        if (!::installer::test::ensureGuiToolkit()) {                                    \
            GTEST_SKIP() << "no display: the toolkit cannot start (run under xvfb-run)"; \
        }                                                                                \
    } while (false)
