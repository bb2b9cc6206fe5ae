#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "release_package.h"
#include "server_fault.h"

// The release server: the channel feed, the download-authorization API, the artifact host and
// the full-package page of one release, on 127.0.0.1 only. The demo runs it as a program
// (release_server_main.cpp); tests run it in-process.
//
// Test-side API (stable; other tests build on it):
//
//   namespace rs = installer::release_server;
//   rs::ReleaseServer server(rs::readPackageDirectory(dir));  // or a ReleasePackage built by hand
//   server.feedUrl();            // http://127.0.0.1:<port>/installer/prod/stable.json
//   server.apiBase();            // http://127.0.0.1:<port> (the origin)
//   server.manifestText();       // the feed exactly as served
//   server.artifactUrl("x.exe"); // the manifest's URL of a file
//   server.signedUrl("x.exe");   // a URL with a valid "?sign=" (also signedUrlExpiring)
//   server.inject(rs::Endpoint::Artifact, rs::Fault::of(rs::Fault::Kind::DropAfter, 1000));
//   server.inject(rs::Endpoint::Authorization, rs::Fault::retryAfter(429, "7", 3));
//   server.requests();           // what arrived, in order (method, path, query, headers, body)
//   server.clearFaults();        // also forgets the record and releases stalls (a test's SetUp)
//
// Endpoints:
//   GET  /installer/prod/stable.json  the manifest (schema 1, one package, URLs on this origin)
//   POST /installer/v1/download-url   body {"arch","manifest_sha256","name","platform","version"}
//        (exactly these five strings) naming a file of the served manifest, with the SHA-256 of
//        the served manifest text: 200 {"data":{"url","expires_at","ttl_seconds"}} whose url is
//        the file's manifest URL + "?sign=" + signature valid for ttl seconds. A body that is
//        not that object: 400; an unknown version, platform, arch or file: 404; another
//        manifest digest: 409. A prerelease version needs the configured preview token in
//        "X-KS-Preview-Token", else 403.
//   GET  /artifacts/<version>/<name>  the file, only with a valid "?sign=" as the whole query
//        (403 otherwise) unless signatures are not required. A strong ETag ("\"<sha256>\""),
//        "Accept-Ranges: bytes"; "If-Match" naming no current ETag (nor "*"): 412; "Range:
//        bytes=N-" or "bytes=N-M": 206 with "Content-Range: bytes N-M/size" (M clamped to the
//        last byte), N beyond the last byte: 416 with "Content-Range: bytes */size".
//   GET  /installer/v1/full/<platform>/<arch>  an HTML page linking the installer (signed).
// Any other path: 404. Every request is recorded before it is answered.
//
// Faults: inject() queues a fault at an endpoint; each request there takes the first queued
// fault (which then counts down its `times`), otherwise gets the normal answer.
//
// Thread-safe. The destructor releases stalled answers and stops the server.
namespace installer::release_server {

struct RecordedRequest {
    std::string method;
    std::string path;   // without the query
    std::string query;  // raw text after "?", empty when none
    std::vector<std::pair<std::string, std::string>> headers;  // as the client spelled them
    std::string body;

    // Value of header `name` (ASCII case-insensitive), empty when absent.
    std::string header(std::string_view name) const;
    bool hasHeader(std::string_view name) const;
    // Header names, lower-cased and sorted: for asserting the exact set a client sent.
    std::vector<std::string> headerNames() const;
};

struct ServerOptions {
    // 0: a port chosen by the system.
    int port = 0;
    // Lifetime of a signed URL, reported as "ttl_seconds".
    int grantTtlSeconds = 600;
    // Artifacts need a valid signature; false serves them by their plain manifest URL too.
    bool requireSignature = true;
    // The token a prerelease version's authorization must carry.
    std::string previewToken;
    // Artifact bodies are sent at about this many bytes a second; 0 sends them at once.
    std::uint64_t artifactBytesPerSecond = 0;
};

class ReleaseServer {
  public:
    // Starts listening on 127.0.0.1. Throws std::runtime_error when it cannot.
    explicit ReleaseServer(ReleasePackage package, ServerOptions options = {});
    ~ReleaseServer();
    ReleaseServer(const ReleaseServer&) = delete;
    ReleaseServer& operator=(const ReleaseServer&) = delete;

    int port() const;
    // "http://127.0.0.1:<port>".
    std::string origin() const;
    std::string url(std::string_view path) const { return origin() + std::string(path); }
    std::string feedUrl() const { return url("/installer/prod/stable.json"); }
    std::string apiBase() const { return origin(); }
    const std::string& manifestText() const;
    const ReleasePackage& package() const;

    // The manifest's URL of the file `name` ("/artifacts/<version>/<name>" on this origin).
    std::string artifactUrl(std::string_view name) const;
    // That URL with a signature valid for the configured ttl.
    std::string signedUrl(std::string_view name) const;
    // That URL with a signature valid through `expiry` (Unix seconds; in the past: expired).
    std::string signedUrlExpiring(std::string_view name, std::int64_t expiry) const;
    // The path of an artifact URL with the signature the server would issue for it now.
    std::string signatureFor(std::string_view path, std::int64_t expiry) const;

    void setGrantTtlSeconds(int seconds);
    void setRequireSignature(bool required);
    void setPreviewToken(std::string token);

    void inject(Endpoint endpoint, Fault fault);
    // Drops every queued fault, forgets the record and releases stalled answers.
    void clearFaults();
    // Ends every answer stalled so far (its connection closes).
    void releaseStalls();

    // Every request received since the start or the last clearFaults(), in arrival order.
    std::vector<RecordedRequest> requests() const;
    // Those for `path` only.
    std::vector<RecordedRequest> requestsTo(std::string_view path) const;
    // Those of one endpoint (artifact requests of any file).
    std::vector<RecordedRequest> requestsAt(Endpoint endpoint) const;

    class State;

  private:
    std::shared_ptr<State> state_;
};

}  // namespace installer::release_server
