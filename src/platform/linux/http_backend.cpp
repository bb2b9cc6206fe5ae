#include "platform/http_backend.h"

#include <curl/curl.h>

#include <cstring>

#include "platform/web_session.h"

namespace installer::platform {

namespace {

bool supportsProtocol(const curl_version_info_data* info, const char* name) {
    for (const char* const* protocol = info->protocols; protocol != nullptr && *protocol != nullptr;
         ++protocol) {
        if (std::strcmp(*protocol, name) == 0) {
            return true;
        }
    }
    return false;
}

}  // namespace

bool httpBackendAvailable() {
    const curl_version_info_data* info = curl_version_info(CURLVERSION_NOW);
    if (info == nullptr || !supportsProtocol(info, "http") || !supportsProtocol(info, "https")) {
        return false;
    }
    // The request layer itself must be able to start: curl initialised and its network thread
    // running.
    const WebSession session;
    return session.isOpened();
}

}  // namespace installer::platform
