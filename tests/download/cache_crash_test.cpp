#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "cache_test_fixture.h"
#include "download/cache_entry.h"
#include "download/cache_record.h"
#include "foundation/sha256.h"

extern char** environ;

namespace installer::cache_test {
namespace {

fs::path helperProgram(const char* name) {
    if (const char* build = std::getenv("VANTRELL_BUILD_DIR")) {
        return fs::path(build) / "tests" / name;
    }
    return fs::read_symlink("/proc/self/exe").parent_path() / name;
}

// tests/helpers/cache_writer, started with its output on a pipe; killed with SIGKILL.
class CacheWriter {
  public:
    explicit CacheWriter(const std::vector<std::string>& arguments) {
        const std::string program = helperProgram("cache_writer").string();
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
        const int spawned =
            ::posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        ::close(output[1]);
        output_ = output[0];
        if (spawned != 0) {
            pid_ = -1;
            ADD_FAILURE() << "cannot start " << program;
        }
    }
    ~CacheWriter() {
        kill();
        if (output_ >= 0) {
            ::close(output_);
        }
    }

    // The first line the writer printed ("ready"), or "" when it ended first.
    std::string firstLine() {
        std::string line;
        char c = 0;
        while (::read(output_, &c, 1) == 1 && c != '\n') {
            line += c;
        }
        return line;
    }

    // Sends SIGKILL and reaps the writer; true when it was still running (killed, not exited).
    bool kill() {
        if (pid_ <= 0) {
            return false;
        }
        ::kill(pid_, SIGKILL);
        int status = 0;
        ::waitpid(pid_, &status, 0);
        pid_ = -1;
        return WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
    }

  private:
    pid_t pid_ = -1;
    int output_ = -1;
};

class CacheCrashTest : public CacheTest {
  protected:
    std::vector<std::string> writerArguments(const char* mode, const PreflightResult& result) {
        const ManifestFile& file = result.package.files[0];
        return {
            mode,        installDirectory.string(), cacheRoot.string(), std::to_string(file.bytes),
            file.sha256, result.manifest_text};
    }

    // Starts the writer, lets it run for a random while and kills it.
    void runAndKill(const char* mode, const PreflightResult& result, int maxMilliseconds) {
        CacheWriter writer(writerArguments(mode, result));
        ASSERT_EQ(writer.firstLine(), "ready");
        std::uniform_int_distribution<int> delay(0, maxMilliseconds);
        std::this_thread::sleep_for(std::chrono::milliseconds(delay(random_)));
        ASSERT_TRUE(writer.kill()) << "the writer ended on its own";
    }

    unsigned seed_ = std::random_device{}();
    std::mt19937 random_{seed_};
};

TEST_F(CacheCrashTest, DownloadKilledWhileWritingResumesOrRestartsCleanly) {
    SCOPED_TRACE("random seed " + std::to_string(seed_));
    const std::string text = content(6u << 20, 1);
    const PreflightResult result = release(installDirectory, kManifest, {text});
    for (int round = 0; round < 8; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        runAndKill("write", result, 100);

        CacheEntry entry(result, 0);
        const std::optional<CacheRecord> record = readRecord(entry.recordPath);
        if (record) {
            EXPECT_EQ(record->identity, entry.identity);
            EXPECT_TRUE(record->etag.empty() || record->etag == "\"copy\"") << record->etag;
        }
        if (entry.prepare(nullptr)) {
            EXPECT_EQ(readFile(entry.payloadPath), text);
        } else {
            EXPECT_EQ(fs::file_size(entry.partialPath), entry.offset);
            EXPECT_TRUE(entry.offset == 0 || entry.etag == "\"copy\"");
            EXPECT_EQ(readFile(entry.partialPath), text.substr(0, entry.offset));
            const std::string rest = text.substr(entry.offset);
            entry.write(rest.data(), rest.size());
            entry.finalize(nullptr);
            EXPECT_EQ(readFile(entry.payloadPath), text);
        }
        entry.discard();
    }
}

TEST_F(CacheCrashTest, DownloadKilledWhileSavingRecordsNeverKeepsARecordOfAnotherCopy) {
    SCOPED_TRACE("random seed " + std::to_string(seed_));
    const std::string text = content(1u << 20, 1);
    const PreflightResult result = release(installDirectory, kManifest, {text});
    for (int round = 0; round < 10; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        runAndKill("record", result, 200);

        CacheEntry entry(result, 0);
        const std::optional<CacheRecord> record = readRecord(entry.recordPath);
        const std::uintmax_t size =
            fs::exists(entry.partialPath) ? fs::file_size(entry.partialPath) : 0;
        const bool resumable = record && !record->etag.empty();
        if (resumable) {
            // The record names the copy whose bytes the partial holds.
            ASSERT_TRUE(record->etag.starts_with("\"copy-")) << record->etag;
            const unsigned copy = static_cast<unsigned>(std::stoul(record->etag.substr(6)));
            EXPECT_EQ(readFile(entry.partialPath), content(size, copy + 1));
        }
        // Killed before the first copy's record: the record of the fresh start names no copy.
        EXPECT_FALSE(entry.prepare(nullptr));
        EXPECT_EQ(entry.offset, resumable ? size : 0u);
        EXPECT_EQ(fs::file_size(entry.partialPath), entry.offset);
        entry.discard();
    }
}

}  // namespace
}  // namespace installer::cache_test
