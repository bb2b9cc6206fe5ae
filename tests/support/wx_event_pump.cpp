/*
 * Polls a condition while delivering wx events, on the active event loop or on one created when
 * none is active. The nested Loop holds the toolkit initialisation, the event loop and the
 * replaced log target and assertion handler for as long as the pump lives. Its destructor puts the
 * previous two back.
 */
#include "support/wx_event_pump.h"

#include <gtest/gtest.h>

#include <wx/app.h>
#include <wx/apptrait.h>
#include <wx/evtloop.h>
#include <wx/init.h>
#include <wx/log.h>

namespace installer::test_support {

namespace {

void failOnAssert(const wxString& file, int line, const wxString& function,
                  const wxString& condition, const wxString& message) {
    // Non-fatal: the test is marked failed at the toolkit's own file and line, then carries on.
    ADD_FAILURE_AT(file.utf8_str().data(), line)
        << "toolkit assertion in " << function.utf8_str().data() << ": "
        << condition.utf8_str().data() << " " << message.utf8_str().data();
}

}  // namespace

class WxEventPump::Loop {
  public:
    Loop() {
        if (wxAppConsole::GetInstance() != nullptr) {
            loop = wxEventLoopBase::GetActive();
        }
        if (loop == nullptr) {
            owned.reset(wxAppConsole::GetInstance()->GetTraits()->CreateEventLoop());
            loop = owned.get();
            activator = std::make_unique<wxEventLoopActivator>(loop);
        }
        previousLog = wxLog::SetActiveTarget(&stderrLog);
        previousAssert = wxSetAssertHandler(&failOnAssert);
    }

    ~Loop() {
        wxSetAssertHandler(previousAssert);
        // The active target is a member of this object, so it must be replaced before the members
        // are destroyed.
        wxLog::SetActiveTarget(previousLog);
        activator.reset();
    }

    // Declared first so that it is destroyed last, after the event loop and log target that need
    // the toolkit.
    wxInitializer initializer;
    wxLogStderr stderrLog;
    wxLog* previousLog = nullptr;
    wxAssertHandler_t previousAssert = nullptr;
    wxEventLoopBase* loop = nullptr;
    std::unique_ptr<wxEventLoopBase> owned;
    std::unique_ptr<wxEventLoopActivator> activator;
};

WxEventPump::WxEventPump() : loop_(std::make_unique<Loop>()) {}

WxEventPump::~WxEventPump() {
    // Events still queued for handlers that outlive this pump stay queued; handlers destroyed
    // meanwhile take theirs with them.
    loop_.reset();
}

bool WxEventPump::runUntil(const std::function<bool()>& done, std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (true) {
        if (wxAppConsole::GetInstance() != nullptr) {
            wxAppConsole::GetInstance()->ProcessPendingEvents();
        }
        // Tested before the deadline, so even a zero limit delivers pending events once and can
        // succeed.
        if (done()) {
            return true;
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            return false;
        }
        // Returns early when an event is queued (QueueEvent wakes the loop) or a timer is due.
        loop_->loop->DispatchTimeout(5);
    }
}

void WxEventPump::runFor(std::chrono::milliseconds duration) {
    runUntil([] { return false; }, duration);
}

}  // namespace installer::test_support
