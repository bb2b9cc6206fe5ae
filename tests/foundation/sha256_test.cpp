/*
 * Tests hashing of strings and files with SHA-256, together with the check a cache file must pass
 * before it is hashed. sha256File first has the path checked, then opens it, and reads it buffer
 * by buffer, looking at the cancel flag and reporting the running total as it goes. Expected
 * digests are fixed strings, so the results do not depend on the code under test. The last test
 * swaps the file's name while hashing runs in a loop, to show that the step from check to open
 * can't be used to substitute other content.
 */
#include "foundation/sha256.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "foundation/preflight_error.h"
#include "support/raised_failure.h"
#include "support/wine_prefix_fixture.h"

namespace installer {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;

constexpr char kEmptyDigest[] = "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855";
constexpr char kAbcDigest[] = "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad";
// 256 * 1024 bytes, the step in which sha256File reports progress. The expected totals and file
// sizes below are built from it, so a different read size in the code would break them.
constexpr std::uint64_t kBuffer = 262144;

using test_support::failureOf;

void expectFailure(const PreflightError& error, const std::string& code, const std::string& message,
                   bool retryable) {
    EXPECT_EQ(error.code, code);
    EXPECT_STREQ(error.what(), message.c_str());
    EXPECT_EQ(error.retryable, retryable);
}

TEST(Sha256HexTest, HashesTheBytesExactlyAsGiven) {
    EXPECT_EQ(sha256Hex(""), kEmptyDigest);
    EXPECT_EQ(sha256Hex("abc"), kAbcDigest);
    // UTF-8 text as its bytes, and an embedded NUL is data, not a terminator.
    EXPECT_EQ(sha256Hex("版本清单"),
              "9fd6bc62f1160b0a3834deb9bbe6c30073a9d629683b910b5a1aa713bc108429");
    // The length 3 is passed explicitly; without it the string_view would end at the NUL and only
    // "a" would be hashed.
    EXPECT_EQ(sha256Hex(std::string_view("a\0b", 3)),
              "59b271ae1bbcb1d31d41929817f4b16fb439eb4f31520b5ad1d5ce98920a7138");
}

// Files live on the C: drive of a throwaway prefix, as cache files do under Wine; mount points
// above a drive root (a tmpfs /tmp, say) then do not count as links.
class Sha256FileTest : public ::testing::Test {
  protected:
    fs::path writeFile(const std::string& name, const std::string& bytes) {
        const fs::path path = prefix_.driveC() / name;
        // The stream is a temporary that closes at the end of this statement, so the file is
        // complete when its path is returned. An existing file of that name is overwritten, which
        // lets the loops reuse one name.
        std::ofstream(path, std::ios::binary) << bytes;
        return path;
    }

    // A deterministic byte pattern that is not periodic in the buffer size.
    static std::string pattern(std::size_t size) {
        std::string bytes(size, '\0');
        for (std::size_t i = 0; i < size; ++i) {
            // The first bytes are 7, 38 and 69. The mask keeps each value within 0 to 255.
            bytes[i] = static_cast<char>((i * 31 + 7) & 0xff);
        }
        return bytes;
    }

    test_support::WinePrefixFixture prefix_;
};

TEST_F(Sha256FileTest, DigestsAndProgressTotalsAcrossBufferBoundaries) {
    struct Case {
        const char* what;
        std::string bytes;
        const char* digest;
        // Running totals, not step sizes: 600000 bytes give 262144, 524288 and 600000, the last
        // step being 75712 bytes.
        std::vector<std::uint64_t> progress;
    };
    // The sizes sit on and just past buffer edges. A file that ends exactly on an edge must not
    // report a further total for the final read that finds no data, and an empty file reports
    // nothing.
    const Case cases[] = {
        {"empty file", "", kEmptyDigest, {}},
        {"abc", "abc", kAbcDigest, {3}},
        {"exactly one buffer",
         pattern(kBuffer),
         "d30eb241f95e7c37c033251a78eae1610ac9b02dc99625442158180d35818c1b",
         {kBuffer}},
        {"exactly two buffers",
         pattern(2 * kBuffer),
         "e76b1a7d767af38dc9ecef3747e0fceb43280a70696c6ca4fa4487752b5668f8",
         {kBuffer, 2 * kBuffer}},
        {"two buffers and a part",
         pattern(600000),
         "0aa85d3d807cec4e83f4575b3ea3e09c072b1da40beae35aa38fe94a54b14b1a",
         {kBuffer, 2 * kBuffer, 600000}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path path = writeFile("member.bin", c.bytes);
        std::vector<std::uint64_t> totals;
        const std::atomic<bool> cancel{false};
        EXPECT_EQ(sha256File(path, &cancel, [&](std::uint64_t total) { totals.push_back(total); }),
                  c.digest);
        EXPECT_THAT(totals, ElementsAreArray(c.progress));
        // Neither the cancel flag nor the callback is required.
        EXPECT_EQ(sha256File(path, nullptr), c.digest);
    }
}

TEST_F(Sha256FileTest, ACancelFlagAlreadySetStopsBeforeAnyRead) {
    const std::atomic<bool> cancel{true};
    // The empty file is included because it has no data to loop over; the flag has to be looked at
    // even then.
    for (const std::string& bytes : {std::string(), pattern(1000)}) {
        SCOPED_TRACE(bytes.size());
        const fs::path path = writeFile("member.bin", bytes);
        int calls = 0;
        expectFailure(
            failureOf([&] { sha256File(path, &cancel, [&](std::uint64_t) { ++calls; }); }),
            "cancelled", "已取消下载校验。", false);
        EXPECT_EQ(calls, 0);
    }
}

TEST_F(Sha256FileTest, CancellingDuringHashingStopsWithinOneBuffer) {
    // The file has 786437 bytes, so most of it is still unread when the first callback sets the
    // flag.
    const fs::path path = writeFile("member.bin", pattern(3 * kBuffer + 5));
    std::atomic<bool> cancel{false};
    std::vector<std::uint64_t> totals;
    expectFailure(failureOf([&] {
                      sha256File(path, &cancel, [&](std::uint64_t total) {
                          totals.push_back(total);
                          cancel = true;
                      });
                  }),
                  "cancelled", "已取消下载校验。", false);
    // One total only: the flag is noticed before a second buffer is reported.
    EXPECT_THAT(totals, ElementsAre(kBuffer));
}

TEST_F(Sha256FileTest, AMissingFilePassesTheMemberCheckAndFailsToOpen) {
    const fs::path missing = prefix_.driveC() / "missing.bin";
    // The check lets an absent path through, so it can also be used for a file still to be
    // created. Hashing needs the file to exist and reports its absence itself.
    EXPECT_NO_THROW(checkCacheMember(missing));
    const std::atomic<bool> cancel{true};  // opening comes before the first cancel check
    expectFailure(failureOf([&] { sha256File(missing, &cancel); }), "disk-read",
                  "无法读取下载文件。", true);
}

TEST_F(Sha256FileTest, AFileWithASecondHardLinkIsRefusedBeforeItIsRead) {
    const fs::path path = writeFile("member.bin", "abc");
    // With a second name, the content could be changed through a path outside the cache's view, so
    // the file no longer counts as standing alone.
    fs::create_hard_link(path, prefix_.driveC() / "second-name.bin");
    int calls = 0;
    expectFailure(failureOf([&] { sha256File(path, nullptr, [&](std::uint64_t) { ++calls; }); }),
                  "cache-invalid", "缓存成员不是独立的普通文件。", false);
    // No progress call means that no buffer was hashed before the refusal.
    EXPECT_EQ(calls, 0);
}

// Adds nothing to the fixture; it only gives the member check a suite name of its own.
class CheckCacheMemberTest : public Sha256FileTest {};

TEST_F(CheckCacheMemberTest, AcceptsOnlyAbsentPathsAndLoneRegularFiles) {
    const fs::path root = prefix_.driveC();
    fs::create_directories(root / "real" / "dir");
    std::ofstream(root / "real" / "file.bin") << "data";
    std::ofstream(root / "real" / "linked.bin") << "data";
    fs::create_hard_link(root / "real" / "linked.bin", root / "real" / "other-name.bin");
    ASSERT_EQ(::mkfifo((root / "real" / "fifo").c_str(), 0600), 0);
    fs::create_symlink(root / "real" / "file.bin", root / "real" / "symlink.bin");
    // The target is never created. A check that followed links would find nothing there and take
    // the path for an absent one, so the link itself has to be examined.
    fs::create_symlink(root / "real" / "nowhere.bin", root / "real" / "dangling.bin");
    fs::create_directory_symlink(root / "real", root / "linked-dir");

    const std::string linked = "缓存路径含链接或重解析点。";
    const std::string notPlain = "缓存成员不是独立的普通文件。";
    struct Case {
        fs::path path;
        std::string message;  // empty: the check passes
    };
    // A link counts wherever it sits in the path, even above a file that does not exist.
    // linked.bin and other-name.bin are equal names for one file, so both are refused and not just
    // the later one.
    const Case cases[] = {
        {root / "real" / "file.bin", ""},
        {root / "real" / "absent.bin", ""},
        {root / "absent-dir" / "absent.bin", ""},
        {root / "real" / "symlink.bin", linked},
        {root / "real" / "dangling.bin", linked},
        {root / "linked-dir" / "file.bin", linked},
        {root / "linked-dir" / "absent.bin", linked},
        {root / "real" / "dir", notPlain},
        {root / "real" / "fifo", notPlain},
        {root / "real" / "linked.bin", notPlain},
        {root / "real" / "other-name.bin", notPlain},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path.string());
        if (c.message.empty()) {
            EXPECT_NO_THROW(checkCacheMember(c.path));
        } else {
            expectFailure(failureOf([&] { checkCacheMember(c.path); }), "cache-invalid", c.message,
                          false);
        }
    }

    // Once the second name is gone, the file stands alone again.
    fs::remove(root / "real" / "other-name.bin");
    EXPECT_NO_THROW(checkCacheMember(root / "real" / "linked.bin"));
}

// The name checked is swapped, between the check and the open, for a FIFO (which would block a
// reader forever) or a link to a file outside: what is hashed is always the regular file itself,
// or the attempt fails; it never waits on the FIFO and never reads what the link points at.
TEST_F(Sha256FileTest, ANameSwappedAfterItsCheckIsNeverFollowedNorWaitedOn) {
    const std::string bytes = pattern(3 * kBuffer);
    const fs::path path = writeFile("swapped.bin", bytes);
    const fs::path aside = prefix_.driveC() / "aside.bin";
    const fs::path secret = writeFile("secret.txt", "another file's content");
    const std::string fifo = (prefix_.driveC() / "fifo").string();

    std::atomic<bool> stop{false};
    std::thread swapper([&] {
        // The stop flag is read only between rounds, so the thread leaves with the regular file
        // back under its name. The final hash relies on that.
        for (int round = 0; !stop.load(); ++round) {
            // The file is moved aside and back, never rewritten, so a reader that already has it
            // open still gets its full content.
            if (::rename(path.c_str(), aside.c_str()) != 0) {
                continue;
            }
            // Even rounds put a FIFO under the name, odd rounds a link to the other file.
            if (round % 2 == 0) {
                ::mkfifo(path.c_str(), 0600);
            } else {
                ::symlink(secret.c_str(), path.c_str());
            }
            // Gives the hashing thread a chance to meet the substitute before it is taken away
            // again.
            std::this_thread::yield();
            ::unlink(path.c_str());
            ::rename(aside.c_str(), path.c_str());
        }
    });
    // Two seconds yield many attempts but few different results, so a set is enough: a digest for
    // each success, a code for each failure.
    std::set<std::string> outcomes;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    // The time is checked only between calls. A call that waited on the FIFO would never return,
    // and the test would hang instead of passing.
    while (std::chrono::steady_clock::now() < end) {
        try {
            outcomes.insert(sha256File(path, nullptr));
        } catch (const PreflightError& error) {
            outcomes.insert(error.code);
        } catch (const std::filesystem::filesystem_error&) {
            // A file-system query can lose the race as well, when the name vanishes between two of
            // its steps.
            outcomes.insert("filesystem_error");
        }
    }
    stop = true;
    swapper.join();
    // The permitted results are taken out one by one. Whatever is left, such as the digest of
    // secret.txt, means that foreign content was hashed or an unexpected error was raised.
    outcomes.erase(sha256Hex(bytes));
    outcomes.erase("cache-invalid");  // the check saw the link or the FIFO
    outcomes.erase("disk-read");      // the open met them, or found nothing
    outcomes.erase("filesystem_error");
    EXPECT_THAT(outcomes, IsEmpty()) << "hashed something other than the checked file";
    // The swapper has been joined by now, so hashing must succeed and give the digest of the
    // untouched content.
    EXPECT_EQ(sha256File(path, nullptr), sha256Hex(bytes));
}

}  // namespace
}  // namespace installer
