#include <string>
#include <string_view>

#include "download/cache_entry.h"
#include "download/cache_record.h"
#include "download/download_failures.h"
#include "download/response_headers.h"
#include "foundation/preflight_error.h"
#include "platform/unicode_text.h"

namespace installer {
namespace {

using namespace download_failures;
using namespace foundation_failures;

PreflightError statusFailure(std::int32_t status) {
    if (status == 412 || status == 416) {
        return resumeRefused();
    }
    if (status >= 300 && status <= 399) {
        return redirectStatus();
    }
    if (status == 407) {
        return proxyAuthentication();
    }
    if (status == 404 || status == 410) {
        return artifactMissing();
    }
    if (status == 401) {
        return authenticationRequired();
    }
    if (status == 403) {
        return forbidden();
    }
    if (status == 514 || status == 566) {
        return serviceBusy();
    }
    return httpFailure(status);
}

}  // namespace

void CacheEntry::checkResponse(const ResponseHeaders& headers, const std::string& requestedUrl) {
    if (headers.url != requestedUrl) {
        throw redirected();
    }
    if (!headers.contentEncoding.empty() && headers.contentEncoding != "identity") {
        throw encodedContent();
    }
    if (headers.status == 200) {
        if (!headers.contentRange.empty()) {
            throw rangeInFullResponse();
        }
        if (!headers.contentLength.empty() && parseHeaderNumber(headers.contentLength) != bytes) {
            throw fullSizeMismatch();
        }
        if (offset != 0) {
            // A resume answered with the whole file: its body starts at byte 0.
            close();
            offset = 0;
            openPartial(true);
        }
    } else if (headers.status == 206) {
        const std::string prefix = "bytes " + std::to_string(offset) + "-";
        const std::string_view range = headers.contentRange;
        if (!range.starts_with(prefix)) {
            throw rangeStartMismatch();
        }
        const std::string_view rest = range.substr(prefix.size());
        const std::size_t slash = rest.find('/');
        if (slash == std::string_view::npos) {
            throw rangeEndMismatch();
        }
        // An empty file has no last byte: bytes - 1 would wrap, so no range can match it.
        const std::uint64_t end = parseHeaderNumber(rest.substr(0, slash));
        if (bytes == 0 || end != bytes - 1 || parseHeaderNumber(rest.substr(slash + 1)) != bytes ||
            (!headers.contentLength.empty() &&
             parseHeaderNumber(headers.contentLength) != bytes - offset)) {
            throw rangeEndMismatch();
        }
        if (offset != 0 && (etag.empty() || etag != headers.etag)) {
            throw identityChanged();
        }
    } else {
        throw statusFailure(headers.status);
    }
    // The record is UTF-8 JSON: a strong ETag whose upper bytes are not UTF-8 cannot be kept, so
    // that copy is downloaded like one without a strong ETag (not resumable).
    const bool storable =
        isStrongEtag(headers.etag) && platform::decodeUtf8(headers.etag).has_value();
    etag = storable ? headers.etag : std::string();
    saveRecord();
}

}  // namespace installer
