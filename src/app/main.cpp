#include <wx/app.h>

#include "app/installer_app.h"

wxIMPLEMENT_APP(InstallerApp);
