#include <gtest/gtest.h>
#include <httplib.h>

#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "cache_test_fixture.h"
#include "download/cache_entry.h"
#include "support/child_process.h"
#include "support/test_http_server.h"

namespace installer::cache_test {
namespace {

using namespace std::chrono_literals;
using test_support::TestHttpServer;

// tests/helpers/download_runner with its standard output on a pipe.
class DownloadRunner {
  public:
    explicit DownloadRunner(const std::vector<std::string>& arguments)
        : child_(test_support::helperProgram("download_runner"), arguments, {},
                 test_support::ChildInput::Null, test_support::ChildErrors::Inherit) {}

    // The next line the helper printed, or "" when it ended first.
    std::string nextLine() { return child_.readOutputLine(std::chrono::seconds(60)); }

    // Sends SIGKILL and reaps the helper; true when it was still running (killed, not exited).
    bool kill() { return child_.kill(); }

    // Waits for the end; the exit status, or -1 when killed by a signal.
    int wait() { return child_.wait(); }

  private:
    test_support::ChildProcess child_;
};

TEST_F(CacheTest, ADownloadKilledMidwayResumesFromThePartialFileAndVerifies) {
    TestHttpServer& server = TestHttpServer::shared();
    server.reset();
    const std::string text = content(8u << 20, 5);
    PreflightResult result = release(installDirectory, kManifest, {text});
    ManifestFile& file = result.package.files[0];
    file.url = server.url("/artifacts/" + file.name);
    // Served 64 KiB every 10 ms with range support, so the kill lands mid-body.
    server.route("/artifacts/" + file.name, [&text](const httplib::Request& request,
                                                    httplib::Response& response) {
        response.set_header("ETag", "\"build-1\"");
        response.status = request.ranges.empty() ? 200 : 206;
        response.set_content_provider(
            text.size(), "application/octet-stream",
            [&text](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
                std::this_thread::sleep_for(10ms);
                return sink.write(text.data() + offset, std::min<std::size_t>(length, 65536));
            });
    });
    const std::vector<std::string> arguments = {
        installDirectory.string(),  cacheRoot.string(), file.url,
        std::to_string(file.bytes), file.sha256,        result.manifest_text};
    const CacheEntry probe(result, 0);
    std::uintmax_t onDisk = 0;
    {
        DownloadRunner first(arguments);
        ASSERT_EQ(first.nextLine(), "downloading");
        const auto deadline = std::chrono::steady_clock::now() + 60s;
        while (fs::file_size(probe.partialPath) < (2u << 20)) {
            ASSERT_LT(std::chrono::steady_clock::now(), deadline);
            std::this_thread::sleep_for(5ms);
        }
        ASSERT_TRUE(first.kill()) << "the download ended on its own";
        onDisk = fs::file_size(probe.partialPath);
    }
    ASSERT_LT(onDisk, text.size());

    DownloadRunner second(arguments);
    EXPECT_EQ(second.nextLine(), "downloading");
    EXPECT_EQ(second.nextLine(), "ready");
    EXPECT_EQ(second.wait(), 0);

    const auto requests = server.requestsTo("/artifacts/" + file.name);
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_FALSE(requests[0].hasHeader("Range"));
    // Everything written before the kill is kept: the second run asks only for the rest.
    EXPECT_EQ(requests[1].header("Range"), "bytes=" + std::to_string(onDisk) + "-");
    EXPECT_EQ(requests[1].header("If-Match"), "\"build-1\"");
    EXPECT_EQ(readFile(probe.payloadPath), text);
    EXPECT_FALSE(fs::exists(probe.partialPath));
}

}  // namespace
}  // namespace installer::cache_test
