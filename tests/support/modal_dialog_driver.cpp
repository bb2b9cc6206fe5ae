/*
 * Polls with a timer for modal dialogs and hands them to the test's action. The timer's events are
 * delivered by the loop that ShowModal() runs, so poll() gets control while the code under test is
 * blocked. It ends in one of two states, acted or timedOut, and stops the timer in both.
 */
#include "support/modal_dialog_driver.h"

#include <utility>
#include <vector>

#include <wx/evtloop.h>
#include <wx/timer.h>
#include <wx/toplevel.h>

namespace installer::test_support {

namespace {

constexpr int kPollMilliseconds = 20;

// Returns a separate list because an action may end or destroy a dialog, which changes
// wxTopLevelWindows during the walk.
std::vector<wxDialog*> shownModalDialogs() {
    std::vector<wxDialog*> dialogs;
    for (wxWindow* window : wxTopLevelWindows) {
        auto* dialog = dynamic_cast<wxDialog*>(window);
        // IsShown() is not asked: the toolkit's native dialogs (the folder chooser on GTK) are
        // shown without the window knowing.
        if (dialog != nullptr && dialog->IsModal()) {
            dialogs.push_back(dialog);
        }
    }
    return dialogs;
}

}  // namespace

class ModalDialogDriver::Poller : public wxEvtHandler {
  public:
    Poller(Action act, std::chrono::milliseconds limit)
        : act_(std::move(act)), deadline_(std::chrono::steady_clock::now() + limit), timer_(this) {
        Bind(wxEVT_TIMER, [this](wxTimerEvent&) { poll(); });
        timer_.Start(kPollMilliseconds);
    }
    ~Poller() override { timer_.Stop(); }

    bool acted = false;
    bool timedOut = false;

  private:
    void poll() {
        // A timer event already queued when the timer stopped must not run the action again.
        if (acted || timedOut) {
            return;
        }
        for (wxDialog* dialog : shownModalDialogs()) {
            if (act_(*dialog)) {
                acted = true;
                timer_.Stop();
                return;
            }
        }
        // Checked after the offers, so a dialog gets a last chance in the round that reaches the
        // limit.
        if (std::chrono::steady_clock::now() >= deadline_) {
            timedOut = true;
            timer_.Stop();
            for (wxDialog* dialog : shownModalDialogs()) {
                dialog->EndModal(wxID_CANCEL);
            }
            if (wxEventLoopBase* loop = wxEventLoopBase::GetActive()) {
                loop->ScheduleExit(wxID_CANCEL);  // a modal loop the driver could not find
            }
        }
    }

    Action act_;
    std::chrono::steady_clock::time_point deadline_;
    wxTimer timer_;
};

ModalDialogDriver::ModalDialogDriver(Action act, std::chrono::milliseconds limit)
    : poller_(std::make_unique<Poller>(std::move(act), limit)) {}

// Defined here because unique_ptr needs the complete Poller to delete it.
ModalDialogDriver::~ModalDialogDriver() = default;

bool ModalDialogDriver::acted() const {
    return poller_->acted;
}

bool ModalDialogDriver::timedOut() const {
    return poller_->timedOut;
}

}  // namespace installer::test_support
