#pragma once

#include "platform/web_request.h"
#include "platform/web_session.h"

// Request policies the services apply through the native handles of the HTTP stack. Each returns
// false when the stack refuses the option; the caller then treats the request as unsafe.
namespace installer::platform {

// The request never follows a redirect: a 3xx response is what it completes with.
// Windows: WINHTTP_OPTION_REDIRECT_POLICY = WINHTTP_OPTION_REDIRECT_POLICY_NEVER on the request.
// Call it inside the request's Active notification (before anything is sent); false at any other
// time or for an empty request. GUI thread.
bool refuseRedirects(const WebRequest& request);

// Removes any "Accept" header the HTTP stack would add on its own, so only one the caller sets
// goes out. Windows: WinHttpAddRequestHeaders("Accept:", WINHTTP_ADDREQ_FLAG_REPLACE).
// Same timing rule as refuseRedirects.
bool removeStackAcceptHeader(const WebRequest& request);

// Nothing below the program decodes response bodies of this session's requests.
// Windows: WINHTTP_OPTION_DECOMPRESSION = 0 on the session. False when the session is not opened.
// GUI thread.
bool disableDecompression(WebSession& session);

}  // namespace installer::platform
