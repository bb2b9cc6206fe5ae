// A hostile second user racing link swaps against the cache operations. A cache root that
// another user can change - the root itself or any directory above it - is refused outright;
// with the root (or a directory above it) inside a folder the other user may write, they can
// still move it aside and put a link to the victim's own files in its place at any moment.
// Every operation refuses such a root, and every cache file is reached through directories
// opened without following links, so no swap makes an operation act on the files the link
// leads to.
#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "cache_test_fixture.h"
#include "download/cache_entry.h"
#include "download/cache_store.h"
#include "foundation/preflight_error.h"
#include "support/link_swap_race.h"
#include "support/unprivileged_child.h"

namespace installer::cache_test {
namespace {

using test_support::kUnprivilegedId;
using test_support::LinkSwap;

constexpr const char* kProductId = "kestrin-vantrell";
constexpr const char* kOldManifest = R"({"version":"1.2.2","packages":[]})";
constexpr std::chrono::milliseconds kRaceTime{2500};

class CacheRaceTest : public CacheTest {
  protected:
    void SetUp() override {
        if (::geteuid() != 0) {
            GTEST_SKIP() << "needs root to run the other user as a second uid";
        }
        // The other user must reach the arena; the arena is theirs to write (not sticky).
        fs::permissions(prefix.prefix(), fs::perms(0755));
        arena = prefix.prefix() / "arena";
        fs::create_directories(arena);
        fs::permissions(arena, fs::perms(0777));
        victimHome = prefix.prefix() / "home";
    }

    // One round of what a preflight and a download do to the cache: entries of the current and
    // an older release for two install directories written (prepare, record, partial appended
    // and truncated, a finished payload), then reconcile (removals and migrations), the removals
    // of a failed verification, and a purge. Each step may fail while a link is in place.
    void victimRound() {
        for (const fs::path* install : {&installDirectory, &otherInstall}) {
            for (const char* manifest : {kManifest, kOldManifest}) {
                const PreflightResult result = release(*install, manifest);
                for (std::size_t index = 0; index < 2; ++index) {
                    try {
                        CacheEntry entry(result, index);
                        if (entry.prepare(nullptr)) {
                            continue;
                        }
                        entry.etag = "\"e\"";
                        entry.saveRecord();
                        entry.openPartial(index == 1);
                        const std::string& text = defaultContents[index];
                        entry.write(text.data() + entry.offset,
                                    std::min<std::size_t>(4096, text.size() - entry.offset));
                        entry.close();
                    } catch (...) {
                    }
                }
            }
        }
        try {
            const std::atomic<bool> cancel{false};
            InstallTarget target;
            target.install_dir = installDirectory;
            target.cache_dir = cacheRoot;
            reconcileCache(target, kManifest, cancel, kProductId);
        } catch (...) {
        }
        try {
            CacheEntry entry(release(), 1);
            entry.discard();
        } catch (...) {
        }
        purgeCache(cacheRoot, otherInstall, kManifest, release(otherInstall).package);
    }

    // The victim's own files outside the cache, laid out like the cache so that any operation
    // that followed the link would find a file to append to, truncate, rename or remove.
    test_support::TreeSnapshot plantVictimTree(const fs::path& mirrorOf) {
        fs::create_directories(victimHome);
        fs::copy(mirrorOf, victimHome / mirrorOf.filename(), fs::copy_options::recursive);
        writeFile(victimHome / ".bashrc", "export PATH=/usr/bin\n");
        writeFile(victimHome / mirrorOf.filename() / ".bashrc", "alias ll='ls -l'\n");
        return test_support::snapshotTree(victimHome);
    }

    fs::path arena;
    fs::path victimHome;
    fs::path otherInstall = prefix.driveC() / "Apps" / "Earlier";
};

TEST_F(CacheRaceTest, LinkSwapsAboveTheRootNeverReachTheVictimsFiles) {
    struct Row {
        const char* label;
        // Sets cacheRoot and returns the swap the other user makes.
        std::function<LinkSwap()> arrange;
    };
    const Row rows[] = {
        {"the root itself moved aside for a link",
         [&] {
             cacheRoot = arena / "cache";
             return LinkSwap{cacheRoot, victimHome / "cache"};
         }},
        {"a directory of the other user above the root swapped for a link",
         [&] {
             const fs::path theirs = arena / "theirs";
             fs::create_directories(theirs);
             ::chown(theirs.c_str(), kUnprivilegedId, kUnprivilegedId);
             cacheRoot = theirs / "cache";
             return LinkSwap{theirs, victimHome};
         }},
        {"a directory above the root swapped for a link to an empty directory of the victim",
         [&] {
             // Creating the missing root through the link would create it there.
             const fs::path theirs = arena / "theirs-too";
             fs::create_directories(theirs);
             ::chown(theirs.c_str(), kUnprivilegedId, kUnprivilegedId);
             cacheRoot = theirs / "cache";
             fs::create_directories(victimHome / "empty");
             return LinkSwap{theirs, victimHome / "empty"};
         }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        fs::remove_all(victimHome);
        fs::permissions(arena, fs::perms(0755));  // the victim's alone while the cache fills
        const LinkSwap swap = row.arrange();
        fs::create_directories(cacheRoot);
        fs::permissions(cacheRoot, fs::perms(0755));
        // A populated cache to mirror, made while the directories above it are the victim's
        // (the other user's own directory above the root would already make it refused).
        const bool theirsAbove = swap.swapped != cacheRoot;
        if (theirsAbove) {
            ASSERT_EQ(::chown(swap.swapped.c_str(), 0, 0), 0);
        }
        victimRound();
        if (theirsAbove) {
            ASSERT_EQ(::chown(swap.swapped.c_str(), kUnprivilegedId, kUnprivilegedId), 0);
        }
        ASSERT_TRUE(fs::exists(cacheRoot / kCacheLayoutDirectory));
        const test_support::TreeSnapshot before = plantVictimTree(cacheRoot);
        fs::permissions(arena, fs::perms(0777));  // the other user's to write, not sticky

        const test_support::RaceCounts counts =
            test_support::raceAgainstLinkSwaps({swap}, kRaceTime, [&] { victimRound(); });

        EXPECT_GT(counts.swaps, 0) << "the other user made no swap";
        EXPECT_GT(counts.victimRounds, 0);
        const test_support::TreeSnapshot after = test_support::snapshotTree(victimHome);
        EXPECT_TRUE(after == before) << test_support::describeChanges(before, after);
        // Once the other user stops, the root is still refused, naming what they can change.
        EXPECT_TRUE(fs::is_directory(fs::symlink_status(cacheRoot)));
        const PreflightError refusal =
            failureOf([&] { CacheEntry(release(), 0).prepare(nullptr); });
        EXPECT_EQ(refusal.code, "cache-invalid");
        EXPECT_NE(
            std::string(refusal.what()).find(" 所在的目录 " + arena.string() + " 可被其他用户写入"),
            std::string::npos)
            << refusal.what();
        fs::remove_all(cacheRoot);
    }
}

// Where the other user may write into the root itself, every swap below it would be possible,
// so such a root is never used: every operation refuses it and nothing in it or outside changes.
TEST_F(CacheRaceTest, ARootTheOtherUserCanWriteIsRefusedByEveryOperation) {
    struct Row {
        const char* label;
        std::function<void()> share;
    };
    const Row rows[] = {
        {"others may write", [&] { fs::permissions(cacheRoot, fs::perms(0777)); }},
        {"the other user owns it",
         [&] { ::chown(cacheRoot.c_str(), kUnprivilegedId, kUnprivilegedId); }},
        {"a group that is not the user's own may write",
         [&] {
             ::chown(cacheRoot.c_str(), 0, kUnprivilegedId);
             fs::permissions(cacheRoot, fs::perms(0775));
         }},
        // A group of one member today may have two tomorrow (umask 002 makes every new
        // directory group-writable).
        {"the user's own group may write",
         [&] {
             ::chown(cacheRoot.c_str(), 0, 0);
             fs::permissions(cacheRoot, fs::perms(0775));
         }},
    };
    fs::permissions(arena, fs::perms(0755));  // only the root itself is shared
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        cacheRoot = arena / "shared";
        fs::remove_all(cacheRoot);
        fs::create_directories(cacheRoot);
        fs::permissions(cacheRoot, fs::perms(0755));
        victimRound();
        row.share();
        const test_support::TreeSnapshot shared = test_support::snapshotTree(arena);

        InstallTarget target;
        target.install_dir = installDirectory;
        target.cache_dir = cacheRoot;
        const std::atomic<bool> cancel{false};
        const auto refusal =
            failureOf([&] { reconcileCache(target, kManifest, cancel, kProductId); });
        EXPECT_EQ(refusal.code, "cache-invalid");
        EXPECT_EQ(std::string(refusal.what()),
                  "下载缓存目录 " + cacheRoot.string() +
                      " 可被其他用户写入。请点击重试，选择“更换下载缓存目录”。");
        EXPECT_FALSE(refusal.retryable);
        EXPECT_EQ(failureOf([&] { CacheEntry(release(), 0).prepare(nullptr); }).code,
                  "cache-invalid");
        EXPECT_EQ(failureOf([&] { CacheEntry(release(), 1).openPartial(false); }).code,
                  "cache-invalid");
        purgeCache(cacheRoot, installDirectory, kManifest, release().package);
        EXPECT_TRUE(test_support::snapshotTree(arena) == shared)
            << test_support::describeChanges(shared, test_support::snapshotTree(arena));
    }
}

}  // namespace
}  // namespace installer::cache_test
