#pragma once

#include <memory>
#include <string>
#include <string_view>

#include <wx/defs.h>

#include "platform/web_request.h"

class wxEvtHandler;

namespace installer::platform {

// A set of HTTP requests sharing one network thread and its connections (libcurl on Linux;
// WinHTTP's asynchronous session and its worker threads on Windows). Peers of https URLs are
// verified against the system's certificate store. Proxies come from the system's settings (the
// proxy environment variables on Linux, the system's automatic proxy settings on Windows).
//
// Created, used and destroyed on the GUI thread. Destroying the session stops its requests still
// in flight without any further event, and returns only after its network thread has ended: once
// the destructor returns, no event of its requests reaches any handler. A handler that owns a
// session must therefore destroy it (or let it be destroyed) before the handler's own state goes,
// and a handler whose QueueEvent takes a lock must not hold that lock while the session is
// destroyed (the network thread may be waiting for it inside a data notification).
class WebSession {
  public:
    // Starts the network thread. isOpened() tells whether that worked.
    WebSession();
    ~WebSession();
    WebSession(const WebSession&) = delete;
    WebSession& operator=(const WebSession&) = delete;

    // The session can run requests.
    bool isOpened() const;

    // A new Idle request for `url` whose events go to `handler` with `id`. Empty (isOk() false)
    // when the session is not opened or `url` is not an absolute http or https URL.
    WebRequest createRequest(wxEvtHandler* handler, std::string_view url, int id = wxID_ANY);

    // A header sent by every request created afterwards (before the request's own headers).
    // None by default.
    void setHeader(std::string name, std::string value);

    // The native session handle (a curl multi handle on Linux, owned by the network thread and
    // only for inspection; the WinHTTP session handle on Windows).
    void* nativeHandle() const;

    class Core;

  private:
    std::shared_ptr<Core> core_;
};

}  // namespace installer::platform
