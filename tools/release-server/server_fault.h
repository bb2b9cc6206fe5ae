#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

// A fault a test switches on at one endpoint of a ReleaseServer (release_server.h).
namespace installer::release_server {

enum class Endpoint {
    Feed,           // GET /installer/prod/stable.json
    Authorization,  // POST /installer/v1/download-url
    Artifact,       // GET /artifacts/<version>/<name>
};

struct Fault {
    enum class Kind {
        // Answers `status` with `headers` and `body` instead of the normal answer (403, 404,
        // 410, 412, 429 or 503 with "Retry-After", 514, 566, 302 with "Location", or a canned
        // 200 of the authorization API). Nothing else is sent.
        Status,
        // The normal answer with its Content-Length, cut (connection closed) after `bytes` body
        // bytes.
        DropAfter,
        // The normal answer without Content-Length (chunked), cut after `bytes` body bytes,
        // without the terminating chunk.
        DropAfterChunked,
        // The normal answer's head and `bytes` body bytes, then nothing until releaseStalls(),
        // clearFaults() or the server's end (at most ten minutes); then the connection closes.
        Stall,
        // Artifact only: the normal body, but "Content-Range" wrong in one way: start + 1,
        // end - 1, total + 1, or "*" as the total.
        WrongRangeStart,
        WrongRangeEnd,
        WrongRangeTotal,
        UnknownRangeTotal,
        // Artifact only: another strong ETag ("\"<sha256>-changed\"") and If-Match is ignored,
        // as from a server copy that changed under the same URL.
        ChangedETag,
        // Artifact only: the ETag as a weak one ("W/\"<sha256>\"").
        WeakETag,
        // Artifact only: the body gzip-compressed with "Content-Encoding: gzip".
        Gzip,
        // Artifact only: the normal status and headers, then the body plus `bytes` more bytes
        // than the file has, without Content-Length.
        ExtraBytes,
    };

    // Requests a fault applies to for ever.
    static constexpr int kEveryRequest = -1;

    Kind kind = Kind::Status;
    int status = 0;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
    std::uint64_t bytes = 0;
    // How many requests to the endpoint it affects, one after another; kEveryRequest for all.
    int times = 1;

    // The shorthands the tests use.
    static Fault answer(int status, std::vector<std::pair<std::string, std::string>> headers = {},
                        std::string body = {}, int times = 1) {
        return {Kind::Status, status, std::move(headers), std::move(body), 0, times};
    }
    static Fault retryAfter(int status, std::string seconds, int times = 1) {
        return answer(status, {{"Retry-After", std::move(seconds)}}, {}, times);
    }
    static Fault redirect(std::string location, int times = 1) {
        return answer(302, {{"Location", std::move(location)}}, {}, times);
    }
    static Fault of(Kind kind, std::uint64_t bytes = 0, int times = 1) {
        return {kind, 0, {}, {}, bytes, times};
    }
};

}  // namespace installer::release_server
