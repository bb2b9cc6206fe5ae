#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace installer {

// The parts of a download response that decide whether its body may touch the partial file.
// A plain value; every text is UTF-8 as received and empty when the header is absent.
struct ResponseHeaders {
    std::int32_t status = 0;      // HTTP status
    std::string url;              // the response's final URL as the HTTP layer reports it
    std::string contentRange;     // "Content-Range"
    std::string contentLength;    // "Content-Length"
    std::string etag;             // "ETag"
    std::string contentEncoding;  // "Content-Encoding"
};

// A header number: one or more ASCII digits and nothing else (no sign, no spaces), as an
// unsigned 64-bit value without overflow. Raises "download-range" "服务器返回了无效的范围或长度。"
// (retryable) for anything else. Pure; any thread.
std::uint64_t parseHeaderNumber(std::string_view text);

}  // namespace installer
