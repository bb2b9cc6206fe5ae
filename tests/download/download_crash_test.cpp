#include <gtest/gtest.h>
#include <httplib.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "cache_test_fixture.h"
#include "download/cache_entry.h"
#include "support/test_http_server.h"

extern char** environ;

namespace installer::cache_test {
namespace {

using namespace std::chrono_literals;
using test_support::TestHttpServer;

fs::path helperProgram(const char* name) {
    if (const char* build = std::getenv("VANTRELL_BUILD_DIR")) {
        return fs::path(build) / "tests" / name;
    }
    return fs::read_symlink("/proc/self/exe").parent_path() / name;
}

// tests/helpers/download_runner with its standard output on a pipe.
class DownloadRunner {
  public:
    explicit DownloadRunner(const std::vector<std::string>& arguments) {
        const std::string program = helperProgram("download_runner").string();
        std::vector<char*> argv{const_cast<char*>(program.c_str())};
        for (const std::string& argument : arguments) {
            argv.push_back(const_cast<char*>(argument.c_str()));
        }
        argv.push_back(nullptr);
        int output[2];
        if (::pipe2(output, O_CLOEXEC) != 0) {
            ADD_FAILURE() << "pipe2 failed";
            return;
        }
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, output[1], STDOUT_FILENO);
        if (::posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv.data(), environ) != 0) {
            pid_ = -1;
            ADD_FAILURE() << "cannot start " << program;
        }
        posix_spawn_file_actions_destroy(&actions);
        ::close(output[1]);
        output_ = output[0];
    }
    ~DownloadRunner() {
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
        if (output_ >= 0) {
            ::close(output_);
        }
    }

    std::string nextLine() {
        std::string line;
        char c = 0;
        while (::read(output_, &c, 1) == 1 && c != '\n') {
            line += c;
        }
        return line;
    }

    // SIGKILL; true when it was still running.
    bool kill() {
        ::kill(pid_, SIGKILL);
        int status = 0;
        ::waitpid(pid_, &status, 0);
        pid_ = -1;
        return WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
    }

    // Waits for the end; the exit status, or -1 when killed by a signal.
    int wait() {
        int status = 0;
        ::waitpid(pid_, &status, 0);
        pid_ = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

  private:
    pid_t pid_ = -1;
    int output_ = -1;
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
