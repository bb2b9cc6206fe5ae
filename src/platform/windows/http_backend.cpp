#include "platform/http_backend.h"

#include <wx/webrequest.h>

namespace installer::platform {

bool httpBackendAvailable() {
    return wxWebSession::IsBackendAvailable(wxWebSessionBackendWinHTTP);
}

}  // namespace installer::platform
