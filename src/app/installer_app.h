#pragma once

#include <wx/app.h>

// The toolkit application object: start-up, ownership of the model and services, exit code.
class InstallerApp : public wxApp {
  public:
    bool OnInit() override;
    int OnRun() override;

  private:
    int exitCode = 0;
};
