// release-server: serves one release on 127.0.0.1 until SIGINT or SIGTERM.
//
//   release-server --package DIR [--release FILE] [--port N] [--ttl SECONDS]
//                  [--unsigned-artifacts] [--preview-token TOKEN] [--drop-artifact-after BYTES]
//                  [--stall-artifact-after BYTES] [--artifact-rate BYTES-PER-SECOND]
//
// --package: the package directory (every *.exe an installer, every *.7z a data file);
// --release: the release values (default DIR/release.json); --port: 0 (default) lets the system
// choose; --ttl: lifetime of signed URLs (default 600); --unsigned-artifacts: also serve
// artifacts by their plain manifest URL; --drop-artifact-after: the first artifact answer is cut
// after BYTES body bytes (an interrupted download); --stall-artifact-after: the first artifact
// answer sends BYTES body bytes and then nothing until the server stops; --artifact-rate: every
// artifact body is sent at about that many bytes a second (a download slow enough to watch). Lists
// the artifact requests it received on standard error when it stops. Prints the port it listens on
// as the first line of standard output, then the feed URL on standard error. Exit status 2 on a
// usage or start error.
#include <signal.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <iostream>
#include <optional>
#include <string>
#include <string_view>

#include "release_server.h"

namespace {

int usage(const std::string& problem) {
    std::cerr << "release-server: " << problem << "\n"
              << "usage: release-server --package DIR [--release FILE] [--port N] "
                 "[--ttl SECONDS] [--unsigned-artifacts] [--preview-token TOKEN] "
                 "[--drop-artifact-after BYTES] [--stall-artifact-after BYTES] "
                 "[--artifact-rate BYTES-PER-SECOND]\n";
    return 2;
}

int parseNumber(const std::string& text, int low, int high) {
    std::size_t used = 0;
    const long value = std::stol(text, &used);
    if (used != text.size() || value < low || value > high) {
        throw std::invalid_argument(text);
    }
    return static_cast<int>(value);
}

}  // namespace

int main(int argc, char** argv) {
    namespace rs = installer::release_server;
    std::filesystem::path packageDirectory;
    std::filesystem::path releaseJson;
    rs::ServerOptions options;
    std::optional<std::uint64_t> dropArtifactAfter;
    std::optional<std::uint64_t> stallArtifactAfter;
    try {
        for (int index = 1; index < argc; ++index) {
            const std::string_view flag = argv[index];
            if (flag == "--unsigned-artifacts") {
                options.requireSignature = false;
                continue;
            }
            if (index + 1 >= argc) {
                return usage(std::string(flag) + " needs a value");
            }
            const std::string value = argv[++index];
            if (flag == "--package") {
                packageDirectory = value;
            } else if (flag == "--release") {
                releaseJson = value;
            } else if (flag == "--port") {
                options.port = parseNumber(value, 0, 65535);
            } else if (flag == "--ttl") {
                options.grantTtlSeconds = parseNumber(value, 1, 86400);
            } else if (flag == "--preview-token") {
                options.previewToken = value;
            } else if (flag == "--drop-artifact-after") {
                dropArtifactAfter = static_cast<std::uint64_t>(parseNumber(value, 0, 1 << 30));
            } else if (flag == "--artifact-rate") {
                options.artifactBytesPerSecond =
                    static_cast<std::uint64_t>(parseNumber(value, 1, 1 << 30));
            } else if (flag == "--stall-artifact-after") {
                stallArtifactAfter = static_cast<std::uint64_t>(parseNumber(value, 0, 1 << 30));
            } else {
                return usage("unknown flag " + std::string(flag));
            }
        }
    } catch (const std::exception&) {
        return usage("invalid number");
    }
    if (packageDirectory.empty()) {
        return usage("--package is required");
    }

    // Signals are taken by sigwait below, not by any thread of the server.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
    try {
        rs::ReleaseServer server(rs::readPackageDirectory(packageDirectory, releaseJson), options);
        if (dropArtifactAfter) {
            server.inject(rs::Endpoint::Artifact,
                          rs::Fault::of(rs::Fault::Kind::DropAfter, *dropArtifactAfter));
        }
        if (stallArtifactAfter) {
            server.inject(rs::Endpoint::Artifact,
                          rs::Fault::of(rs::Fault::Kind::Stall, *stallArtifactAfter));
        }
        std::cout << server.port() << std::endl;
        std::cerr << "release " << server.package().info.version << ": " << server.feedUrl()
                  << std::endl;
        int signal = 0;
        sigwait(&stopSignals, &signal);
        // The artifact requests received, for a caller that checks how a download went.
        for (const rs::RecordedRequest& request : server.requestsAt(rs::Endpoint::Artifact)) {
            std::cerr << "artifact " << request.method << " " << request.path
                      << " range=" << (request.hasHeader("Range") ? request.header("Range") : "-")
                      << "\n";
        }
    } catch (const std::exception& error) {
        std::cerr << "release-server: " << error.what() << "\n";
        return 2;
    }
    return 0;
}
