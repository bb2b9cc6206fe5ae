#include "platform/http_backend.h"

#include <curl/curl.h>

#include <cstring>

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
    // The global initialisation is kept for the life of the process: the request layer needs it
    // too, and curl counts initialisations, so a later init/cleanup pair there stays balanced.
    static const bool initialised = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
    if (!initialised) {
        return false;
    }
    const curl_version_info_data* info = curl_version_info(CURLVERSION_NOW);
    return info != nullptr && supportsProtocol(info, "http") && supportsProtocol(info, "https");
}

}  // namespace installer::platform
