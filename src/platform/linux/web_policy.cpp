#include "platform/web_policy.h"

#include "platform/linux/web_transfer.h"

namespace installer::platform {

bool refuseRedirects(const WebRequest& request) {
    const WebRequest::Impl* impl = request.impl();
    if (impl == nullptr || !impl->configurable()) {
        return false;
    }
    return curl_easy_setopt(impl->easy(), CURLOPT_FOLLOWLOCATION, 0L) == CURLE_OK &&
           curl_easy_setopt(impl->easy(), CURLOPT_MAXREDIRS, 0L) == CURLE_OK;
}

bool removeStackAcceptHeader(const WebRequest& request) {
    // The request's header list already carries an empty "Accept:" entry whenever the caller set
    // no Accept header, which keeps curl's own "Accept: */*" off the wire. Nothing more to do
    // while the request can still be configured.
    const WebRequest::Impl* impl = request.impl();
    return impl != nullptr && impl->configurable();
}

bool disableDecompression(WebSession& session) {
    // Every request of this layer is made with CURLOPT_HTTP_CONTENT_DECODING 0 and without an
    // Accept-Encoding of its own, so curl never decodes.
    return session.isOpened();
}

}  // namespace installer::platform
