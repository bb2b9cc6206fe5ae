#pragma once

#include <string>

// Collects what the process writes to standard error (file descriptor 2, so the toolkit's and
// GTK's own messages too) while it exists, and passes it on to the real standard error when it
// ends, so nothing is lost from the test log.
//
//   std::string written;
//   {
//       CapturedStandardError capture;
//       openTheDialog();
//       written = capture.text();
//   }
//   EXPECT_EQ(written.find("Gtk-CRITICAL"), std::string::npos) << written;
//
// Writes go to an unlinked temporary file, so a chatty child never blocks on a full pipe.
// Throws std::runtime_error when standard error cannot be redirected. Not thread-safe: one
// capture at a time, made and ended on the same thread.
namespace installer::test_support {

class CapturedStandardError {
  public:
    CapturedStandardError();
    ~CapturedStandardError();
    CapturedStandardError(const CapturedStandardError&) = delete;
    CapturedStandardError& operator=(const CapturedStandardError&) = delete;

    // Everything written to standard error since construction.
    std::string text() const;

  private:
    int savedDescriptor_ = -1;
    int captureDescriptor_ = -1;
};

}  // namespace installer::test_support
