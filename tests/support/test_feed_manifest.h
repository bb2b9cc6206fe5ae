#pragma once

#include <string>

#include "support/test_http_server.h"

namespace installer::test_support {

// What varies between the release manifests the tests serve.
struct FeedManifestShape {
    std::string version = "1.4.0";
    std::string platform = "windows";  // "windows" (an NSIS package) or "macos" (a disk image)
    std::string arch = "x64";
    std::string installedBytes = "1000";  // written as it stands, so any JSON number text fits
};

// A valid manifest for the test entry: one package of one 100-byte artifact whose URL lies on
// `server`, under /releases/<version>/.
std::string feedManifestBody(const TestHttpServer& server, const FeedManifestShape& shape = {});

}  // namespace installer::test_support
