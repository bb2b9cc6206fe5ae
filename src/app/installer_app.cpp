#include "app/installer_app.h"

bool InstallerApp::OnInit() {
    // Any command-line argument ends the program at once, silently.
    return argc <= 1;
}

int InstallerApp::OnRun() {
    const int loopResult = wxApp::OnRun();
    return loopResult != 0 ? loopResult : exitCode;
}
