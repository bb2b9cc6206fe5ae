#pragma once

#include <chrono>
#include <functional>
#include <memory>

#include <wx/dialog.h>

// Acts on a modal dialog from inside the event loop that shows it, the way a user would once it is
// on the screen: the code under test calls ShowModal() and does not return until the dialog ends.
//
//   ModalDialogDriver driver([&](wxDialog& dialog) {
//       auto* choice = dynamic_cast<wxSingleChoiceDialog*>(&dialog);
//       if (choice == nullptr) return false;      // not the one: look again later
//       choice->EndModal(wxID_CANCEL);
//       return true;                               // done: the driver stops looking
//   });
//   const int index = codeThatShowsTheDialog();
//   EXPECT_TRUE(driver.acted());
//
// Every 20 ms, while the toolkit's events run, the driver offers each shown modal dialog to
// `act` until it returns true. An action that is not ready yet (the dialog has not reached its
// size, a folder is still loading) returns false and is offered the dialog again. When `limit`
// passes first, every modal dialog is ended with wxID_CANCEL so that the test cannot hang, and
// timedOut() tells. GUI thread only; create it before the dialog is shown.
namespace installer::test_support {

class ModalDialogDriver {
  public:
    using Action = std::function<bool(wxDialog& dialog)>;

    explicit ModalDialogDriver(Action act,
                               std::chrono::milliseconds limit = std::chrono::seconds(20));
    ~ModalDialogDriver();
    ModalDialogDriver(const ModalDialogDriver&) = delete;
    ModalDialogDriver& operator=(const ModalDialogDriver&) = delete;

    bool acted() const;
    bool timedOut() const;

  private:
    class Poller;
    std::unique_ptr<Poller> poller_;
};

}  // namespace installer::test_support
