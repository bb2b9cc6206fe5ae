#include "platform/web_policy.h"

#include "platform/windows/web_transfer.h"

namespace installer::platform {

bool refuseRedirects(const WebRequest& request) {
    const WebRequest::Impl* impl = request.impl();
    if (impl == nullptr || !impl->configurable()) {
        return false;
    }
    DWORD policy = WINHTTP_OPTION_REDIRECT_POLICY_NEVER;
    return WinHttpSetOption(impl->handle(), WINHTTP_OPTION_REDIRECT_POLICY, &policy,
                            sizeof(policy)) != FALSE;
}

bool removeStackAcceptHeader(const WebRequest& request) {
    const WebRequest::Impl* impl = request.impl();
    if (impl == nullptr || !impl->configurable()) {
        return false;
    }
    // The request is opened without accept types, so the stack has none of its own; replacing
    // with an empty value removes one should it ever appear. The caller's own Accept header is
    // added only when the request is sent, after this.
    if (WinHttpAddRequestHeaders(impl->handle(), L"Accept:", static_cast<DWORD>(-1),
                                 WINHTTP_ADDREQ_FLAG_REPLACE)) {
        return true;
    }
    // Nothing to replace is the outcome asked for.
    return GetLastError() == ERROR_WINHTTP_HEADER_NOT_FOUND;
}

bool disableDecompression(WebSession& session) {
    if (!session.isOpened()) {
        return false;
    }
    DWORD flags = 0;
    if (WinHttpSetOption(session.nativeHandle(), WINHTTP_OPTION_DECOMPRESSION, &flags,
                         sizeof(flags))) {
        return true;
    }
    // A WinHTTP that does not know the option (before Windows 8.1, and Wine) never decodes.
    return GetLastError() == ERROR_WINHTTP_INVALID_OPTION;
}

}  // namespace installer::platform
