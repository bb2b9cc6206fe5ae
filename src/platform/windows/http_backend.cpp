#include "platform/http_backend.h"

#include "platform/web_session.h"

namespace installer::platform {

bool httpBackendAvailable() {
    // WinHTTP is part of every supported Windows and speaks http and https; what can fail is
    // opening an asynchronous session with its callback.
    const WebSession session;
    return session.isOpened();
}

}  // namespace installer::platform
