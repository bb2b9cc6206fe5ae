/*
 * Kills a helper process in the middle of its cache writes and checks that what is left on disk
 * either resumes correctly or starts again from zero. Each round runs the helper for a random
 * while, then builds a CacheEntry for the same release in this process and compares record,
 * partial and payload with the expected bytes. The record is read before prepare(), because
 * prepare() may replace what the kill left behind. Discarding the entry ends a round, so the next
 * one starts without leftovers.
 */
#include <gtest/gtest.h>

#include <signal.h>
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
#include "support/child_process.h"

namespace installer::cache_test {
namespace {

// tests/helpers/cache_writer, started with its output on a pipe; killed with SIGKILL.
class CacheWriter {
  public:
    explicit CacheWriter(const std::vector<std::string>& arguments)
        : child_(test_support::helperProgram("cache_writer"), arguments, {},
                 test_support::ChildInput::Null, test_support::ChildErrors::Inherit) {}

    // The next line the helper printed, or "" when it ended first.
    std::string firstLine() { return child_.readOutputLine(std::chrono::seconds(60)); }

    // Sends SIGKILL and reaps the helper; true when it was still running (killed, not exited).
    bool kill() { return child_.kill(); }

  private:
    test_support::ChildProcess child_;
};

class CacheCrashTest : public CacheTest {
  protected:
    // Size and digest come from files[0] alone, so both tests build their release around a single
    // content and open the entry with index 0.
    std::vector<std::string> writerArguments(const char* mode, const PreflightResult& result) {
        const ManifestFile& file = result.package.files[0];
        return {
            mode,        installDirectory.string(), cacheRoot.string(), std::to_string(file.bytes),
            file.sha256, result.manifest_text};
    }

    // Starts the writer, lets it run for a random while and kills it.
    void runAndKill(const char* mode, const PreflightResult& result, int maxMilliseconds) {
        CacheWriter writer(writerArguments(mode, result));
        // The delay counts from this line, not from process start, so even a delay of 0 ms hits a
        // helper that has already reported ready.
        ASSERT_EQ(writer.firstLine(), "ready");
        std::uniform_int_distribution<int> delay(0, maxMilliseconds);
        std::this_thread::sleep_for(std::chrono::milliseconds(delay(random_)));
        ASSERT_TRUE(writer.kill()) << "the writer ended on its own";
    }

    // Must stay declared before random_: members are initialised in declaration order and the
    // generator takes its seed from here. The tests put it in their trace so that a failure shows
    // which delays were drawn.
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
            // Bytes may be kept only together with the ETag of the copy they came from; without it
            // the rest could be fetched from a different copy.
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
        // Measured before prepare(), which empties a partial it cannot resume.
        const std::uintmax_t size =
            fs::exists(entry.partialPath) ? fs::file_size(entry.partialPath) : 0;
        const bool resumable = record && !record->etag.empty();
        if (resumable) {
            // The record names the copy whose bytes the partial holds.
            ASSERT_TRUE(record->etag.starts_with("\"copy-")) << record->etag;
            // The prefix "copy- with its opening quote is six characters long. For "copy-3"
            // substr(6) leaves 3 and the closing quote, stoul stops at the quote, and the partial
            // must equal content(size, 4).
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
