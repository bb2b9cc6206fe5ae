/*
 * Pins down the life of one cached download, from the paths and identity computed at construction
 * to the verified payload. prepare() weighs record, payload and partial: it returns true when
 * nothing is left to download, and otherwise leaves a partial open at offset. write() then appends
 * to that open partial, and finalize() checks size and digest before the payload appears. Most
 * tests plant files on disk first and then look at the return value, the offset and the files that
 * remain, because the state shared between two entries of the same release lives on disk.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "cache_test_fixture.h"
#include "download/cache_entry.h"
#include "download/cache_record.h"
#include "foundation/install_directory_lock.h"
#include "foundation/sha256.h"

namespace installer::cache_test {
namespace {

using CacheEntryTest = CacheTest;

// The target goes into the key as a digest of the directory identity and the snapshot as a digest
// of the manifest text, so changing either one moves the entry to another directory. Inside it,
// partial and record are named by file index, while the payload keeps the file's own name.
TEST_F(CacheEntryTest, LaysOutFilesUnderTheKeyOfTargetSnapshotAndPackage) {
    const PreflightResult result = release();
    const CacheEntry entry(result, 1);

    const std::string target = sha256Hex(directoryIdentity(installDirectory));
    const std::string snapshot = sha256Hex(kManifest);
    const std::string key = sha256Hex(target + "\n" + snapshot + "\nwindows\nx64");
    const fs::path entryDirectory = cacheRoot / "downloads-v1" / key;
    EXPECT_EQ(entry.partialPath, entryDirectory / "partials" / "1");
    EXPECT_EQ(entry.payloadPath, entryDirectory / "payload" / "data-1.7z");
    EXPECT_EQ(entry.recordPath, entryDirectory / "records" / "1.json");
    EXPECT_EQ(entry.targetPath, installDirectory);
    // Compared as exact text: the members stand in alphabetical order without spaces. A change of
    // order or spacing would make records already on disk count as another identity, and their
    // partials would be thrown away.
    EXPECT_EQ(entry.identity,
              R"({"arch":"x64","bytes":5000,"format":"nsis","name":"data-1.7z",)"
              R"("platform":"windows","role":"data","schema":1,"sha256":")" +
                  sha256Hex(defaultContents[1]) + R"(","snapshot":")" + snapshot +
                  R"(","target":")" + target +
                  R"(","url":"https://downloads.example.test/vantrell/1.2.3/data-1.7z",)"
                  R"("version":"1.2.3"})");
    EXPECT_EQ(entry.offset, 0u);
    EXPECT_TRUE(entry.etag.empty());
    EXPECT_FALSE(fs::exists(cacheRoot / "downloads-v1")) << "construction touches no file";

    // The default release has files 0 and 1, so 2 is the first index past the end.
    EXPECT_THROW(CacheEntry(result, 2), std::out_of_range);
}

TEST_F(CacheEntryTest, ReusesAVerifiedPayloadAfterHashingItOnce) {
    const PreflightResult result = release();
    {
        CacheEntry first(result, 0);
        download(first, defaultContents[0], "\"v1\"");
        EXPECT_EQ(first.offset, defaultContents[0].size());
        EXPECT_FALSE(fs::exists(first.partialPath));
        EXPECT_EQ(readFile(first.payloadPath), defaultContents[0]);
    }

    CacheEntry again(result, 0);
    std::vector<std::uint64_t> totals;
    // The callback receives a running total, not the size of each step. That is why the last value
    // must equal the file size, and why a second pass starting again from a lower total would
    // break the sorted order checked below.
    again.hashProgress = [&](std::uint64_t total) { totals.push_back(total); };
    EXPECT_TRUE(again.prepare(nullptr));
    EXPECT_EQ(again.offset, defaultContents[0].size());
    EXPECT_FALSE(again.isOpen());
    ASSERT_FALSE(totals.empty());
    EXPECT_EQ(totals.back(), defaultContents[0].size());
    EXPECT_TRUE(std::is_sorted(totals.begin(), totals.end())) << "the payload was hashed twice";
    EXPECT_EQ(again.cachedBytes(), defaultContents[0].size());
}

TEST_F(CacheEntryTest, PayloadWithTheWrongDigestIsRemovedTogetherWithRecordAndPartial) {
    const PreflightResult result = release();
    CacheEntry entry(result, 1);
    download(entry, defaultContents[1], "\"v1\"");
    std::string damaged = defaultContents[1];
    // Flips a single bit and keeps the length at 5000, so a size check cannot notice the damage
    // and only the digest can.
    damaged[4000] ^= 0x01;
    writeFile(entry.payloadPath, damaged);
    writeFile(entry.partialPath, "stray");

    CacheEntry again(result, 1);
    // A bad payload is no error for the caller: prepare() clears the entry and returns false with
    // a fresh, empty partial. Compare the full-size partial with wrong bytes in a later test,
    // where prepare() throws instead.
    EXPECT_FALSE(again.prepare(nullptr));
    EXPECT_EQ(again.offset, 0u);
    EXPECT_FALSE(fs::exists(again.payloadPath));
    EXPECT_EQ(fs::file_size(again.partialPath), 0u) << "the download starts from zero";
    const std::optional<CacheRecord> record = readRecord(again.recordPath);
    ASSERT_TRUE(record);
    EXPECT_EQ(record->etag, "") << "the old server copy's ETag is forgotten";
    EXPECT_EQ(record->identity, again.identity);
}

// A partial is continued only if the record's identity matches, its ETag is strong and well
// formed, and the partial is not longer than the declared 5000 bytes. Each discarding row with
// bytes on disk breaks one of these conditions, and the download then starts at offset 0 with the
// ETag cleared.
TEST_F(CacheEntryTest, ResumesAPartialOnlyUnderAStrongEtagOfTheSameIdentity) {
    struct Case {
        const char* label;
        std::string etag;
        std::size_t partialBytes;
        bool sameIdentity;
        std::uint64_t expectedOffset;
    };
    const std::vector<Case> cases = {
        {"strong etag resumes", "\"abc\"", 10, true, 10},
        {"empty etag discards", "", 10, true, 0},
        {"weak etag discards", "W/\"abc\"", 10, true, 0},
        {"etag with a space discards", "\"a b\"", 10, true, 0},
        {"other identity discards", "\"abc\"", 10, false, 0},
        {"longer than the file discards", "\"abc\"", 5001, true, 0},
        {"empty partial with no etag starts at zero", "", 0, true, 0},
    };
    const PreflightResult result = release();
    for (const Case& row : cases) {
        SCOPED_TRACE(row.label);
        CacheEntry entry(result, 1);
        // content(n, 2) has to yield the first n bytes of defaultContents[1]. Otherwise the
        // resumed row, which keeps 10 of these bytes and appends the remaining 4990, would fail
        // the digest check in finalize().
        const std::string partial = content(row.partialBytes, 2);
        writeFile(entry.partialPath, partial);
        writeFile(entry.recordPath,
                  cacheRecordText(row.etag, row.sameIdentity ? entry.identity : "{}", "C:\\x"));

        EXPECT_FALSE(entry.prepare(nullptr));
        EXPECT_EQ(entry.offset, row.expectedOffset);
        EXPECT_EQ(fs::file_size(entry.partialPath), row.expectedOffset);
        EXPECT_EQ(entry.etag, row.expectedOffset != 0 ? row.etag : "");
        EXPECT_TRUE(entry.isOpen());

        // The open partial appends: finishing the download gives the verified payload.
        const std::string rest = defaultContents[1].substr(entry.offset);
        entry.write(rest.data(), rest.size());
        entry.finalize(nullptr);
        EXPECT_EQ(readFile(entry.payloadPath), defaultContents[1]);
        entry.discard();
    }
}

TEST_F(CacheEntryTest, PartialOfExactlyTheSizeIsHashedAndPromotedWithoutDownloading) {
    const PreflightResult result = release();
    CacheEntry entry(result, 1);
    writeFile(entry.partialPath, defaultContents[1]);
    // The ETag is empty on purpose: it matters only for fetching the remaining bytes, and with
    // 5000 of 5000 present there are none. The digest alone decides.
    writeFile(entry.recordPath, cacheRecordText("", entry.identity, ""));

    EXPECT_TRUE(entry.prepare(nullptr));
    EXPECT_EQ(entry.offset, 5000u);
    EXPECT_FALSE(fs::exists(entry.partialPath));
    EXPECT_EQ(readFile(entry.payloadPath), defaultContents[1]);

    // The same size with other bytes: every file goes, and the digest failure is reported.
    entry.discard();
    writeFile(entry.partialPath, content(5000, 9));
    // This record is valid and carries a strong ETag, so the failure below can only come from the
    // digest of the 5000 wrong bytes.
    writeFile(entry.recordPath, cacheRecordText("\"e\"", entry.identity, ""));
    CacheEntry wrong(result, 1);
    const PreflightError error = failureOf([&] { wrong.prepare(nullptr); });
    EXPECT_EQ(error.code, "download-hash");
    EXPECT_STREQ(error.what(), "下载文件 SHA-256 校验失败，请重试。");
    EXPECT_TRUE(error.retryable);
    EXPECT_FALSE(fs::exists(wrong.partialPath));
    EXPECT_FALSE(fs::exists(wrong.payloadPath));
    EXPECT_FALSE(fs::exists(wrong.recordPath));
}

TEST_F(CacheEntryTest, UnusableRecordsDiscardTheEntry) {
    const PreflightResult result = release();
    const CacheEntry probe(result, 1);
    const std::string valid = cacheRecordText("\"abc\"", probe.identity, "C:\\x");
    // target_path is optional: this record without it is among the accepted shapes at the end of
    // the test.
    const std::string twoMembers =
        R"({"etag":"\"abc\"","identity":)" + nlohmann::json(probe.identity).dump() + "}";
    struct Case {
        const char* label;
        std::string text;
    };
    // Each text strays from an accepted record in some way that must be enough to refuse it. The
    // first row pads a valid record with spaces, which JSON permits, to 65537 bytes, so only its
    // size is wrong. The repeated member carries the same value as the first one, so the
    // repetition itself is refused. The row with the numeric target path cuts at the last
    // target_path, which relies on that member being written last.
    const std::vector<Case> cases = {
        {"65537 bytes", valid + std::string(65537 - valid.size(), ' ')},
        {"fourth member", valid.substr(0, valid.size() - 1) + R"(,"x":"y"})"},
        {"numeric etag", R"({"etag":1,"identity":)" + nlohmann::json(probe.identity).dump() + "}"},
        {"trailing bytes", valid + "x"},
        {"second object", valid + "{}"},
        {"repeated member", twoMembers.substr(0, twoMembers.size() - 1) + R"(,"etag":"\"abc\""})"},
        {"numeric target path",
         valid.substr(0, valid.rfind(",\"target_path\"")) + R"(,"target_path":3})"},
        {"array", "[" + valid + "]"},
        {"not json", "etag=abc"},
        {"empty file", ""},
        {"invalid UTF-8", R"({"etag":"\"a)"
                          "\xff"
                          R"(\"","identity":"x"})"},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.label);
        CacheEntry entry(result, 1);
        writeFile(entry.partialPath, content(10, 2));
        writeFile(entry.recordPath, row.text);
        // Checked on the reader itself, since prepare() would also return offset 0 for a readable
        // record with another identity.
        EXPECT_FALSE(readRecord(entry.recordPath));
        EXPECT_EQ(entry.cachedBytes(), 0u);
        EXPECT_FALSE(entry.prepare(nullptr));
        EXPECT_EQ(entry.offset, 0u);
        EXPECT_EQ(fs::file_size(entry.partialPath), 0u);
        entry.discard();
    }

    // The accepted shapes, up to the size limit: resumed.
    for (const std::string& text :
         {twoMembers, valid, valid + std::string(65536 - valid.size(), '\n')}) {
        // The size tells the three rows apart. The longest is exactly 65536 bytes, one less than
        // the refused row above, so the two together fix the limit.
        SCOPED_TRACE(text.size());
        CacheEntry entry(result, 1);
        writeFile(entry.partialPath, content(10, 2));
        writeFile(entry.recordPath, text);
        EXPECT_EQ(entry.cachedBytes(), 10u);
        EXPECT_FALSE(entry.prepare(nullptr));
        EXPECT_EQ(entry.offset, 10u);
        entry.discard();
    }
}

// A cache member must be a regular file with no other name and not reached through a link. The
// three arrangements cover a second hard link, a symbolic link and a directory; the symbolic link
// has a message of its own, while the other two share one.
TEST_F(CacheEntryTest, RefusesLinkedCacheMembers) {
    const PreflightResult result = release();
    CacheEntry entry(result, 1);
    writeFile(entry.partialPath, content(10, 2));
    writeFile(entry.recordPath, cacheRecordText("\"abc\"", entry.identity, ""));
    const fs::path elsewhere = prefix.prefix() / "other-file";
    writeFile(elsewhere, "keep");

    // The old partial has to go first, because creating a link fails when the name already exists.
    fs::remove(entry.partialPath);
    fs::create_hard_link(elsewhere, entry.partialPath);
    PreflightError error = failureOf([&] { entry.prepare(nullptr); });
    EXPECT_EQ(error.code, "cache-invalid");
    EXPECT_STREQ(error.what(), "缓存成员不是独立的普通文件。");
    EXPECT_FALSE(error.retryable);

    fs::remove(entry.partialPath);
    fs::create_symlink(elsewhere, entry.partialPath);
    error = failureOf([&] { entry.prepare(nullptr); });
    EXPECT_EQ(error.code, "cache-invalid");
    EXPECT_STREQ(error.what(), "缓存路径含链接或重解析点。");
    EXPECT_EQ(readFile(elsewhere), "keep") << "nothing was written through the link";

    fs::remove(entry.partialPath);
    fs::create_directory(entry.partialPath);
    // The read-only size query applies the same rule as prepare(), so a directory in the partial's
    // place is refused and not counted as zero bytes.
    error = failureOf([&] { entry.cachedBytes(); });
    EXPECT_STREQ(error.what(), "缓存成员不是独立的普通文件。");
}

TEST_F(CacheEntryTest, WriteNeverGoesPastTheDeclaredSize) {
    const PreflightResult result = release();
    CacheEntry entry(result, 1);
    ASSERT_FALSE(entry.prepare(nullptr));
    const std::string text = defaultContents[1];
    entry.write(text.data(), 4000);
    EXPECT_EQ(entry.offset, 4000u);

    // 4000 + 1001 is one byte over the declared 5000. The write is refused as a whole, not cut to
    // the 1000 bytes that would fit, so the offset stays at 4000 and the caller can still write
    // the exact rest.
    const PreflightError error = failureOf([&] { entry.write(text.data() + 4000, 1001); });
    EXPECT_EQ(error.code, "download-size");
    EXPECT_STREQ(error.what(), "下载文件超过清单声明的大小。");
    EXPECT_TRUE(error.retryable);
    EXPECT_EQ(entry.offset, 4000u);

    entry.write(text.data() + 4000, 1000);
    entry.close();
    EXPECT_EQ(readFile(entry.partialPath), text) << "nothing of the refused write reached disk";

    // Without an open partial nothing can be written.
    const PreflightError closed = failureOf([&] { entry.write(text.data(), 0); });
    EXPECT_EQ(closed.code, "disk-write");
    EXPECT_STREQ(closed.what(), "写入下载文件失败，请检查磁盘空间和权限。");

    // Passing true empties the existing partial: the 5000 bytes written above are gone when it
    // opens.
    entry.openPartial(true);
    EXPECT_EQ(fs::file_size(entry.partialPath), 0u);
}

TEST_F(CacheEntryTest, FinalizeReportsSizeFailuresAndRemovesEverything) {
    const PreflightResult result = release();
    // The declared size is 5000, so 4999 and 5001 are the nearest wrong sizes on either side; 0
    // stands for a partial that is missing altogether. The expected code is download-size in each
    // case, so the size is judged before the digest.
    for (const std::size_t size : {std::size_t{0}, std::size_t{4999}, std::size_t{5001}}) {
        SCOPED_TRACE(size);
        CacheEntry entry(result, 1);
        ASSERT_FALSE(entry.prepare(nullptr));
        entry.close();
        if (size == 0) {
            fs::remove(entry.partialPath);
        } else {
            writeFile(entry.partialPath, content(size, 2));
        }
        const PreflightError error = failureOf([&] { entry.finalize(nullptr); });
        EXPECT_EQ(error.code, "download-size");
        EXPECT_STREQ(error.what(), "下载文件大小不匹配。");
        EXPECT_FALSE(fs::exists(entry.partialPath));
        EXPECT_FALSE(fs::exists(entry.payloadPath));
        EXPECT_FALSE(fs::exists(entry.recordPath));
        EXPECT_EQ(entry.offset, 0u);
    }
}

TEST_F(CacheEntryTest, CancelledVerificationKeepsTheCompletePartial) {
    const PreflightResult result = release();
    CacheEntry entry(result, 0);
    ASSERT_FALSE(entry.prepare(nullptr));
    entry.write(defaultContents[0].data(), defaultContents[0].size());

    std::atomic<bool> cancel{false};
    // Set while the file is being hashed: the digest is computed but not trusted.
    entry.hashProgress = [&](std::uint64_t) { cancel = true; };
    // Cancelling is not a verification failure: the partial and its record must survive, since the
    // complete bytes need only another hash and no new download.
    const PreflightError error = failureOf([&] { entry.finalize(&cancel); });
    EXPECT_EQ(error.code, "cancelled");
    EXPECT_STREQ(error.what(), "已取消下载校验。");
    EXPECT_FALSE(error.retryable);
    EXPECT_EQ(fs::file_size(entry.partialPath), defaultContents[0].size());
    EXPECT_FALSE(fs::exists(entry.payloadPath));
    EXPECT_TRUE(fs::exists(entry.recordPath));

    // The callback holds cancel by reference and would set it again, so it is removed before the
    // flag is reset for the next entry.
    entry.hashProgress = {};
    cancel = false;
    CacheEntry again(result, 0);
    EXPECT_TRUE(again.prepare(&cancel)) << "the next run promotes it without downloading";
}

// The count follows the decisions of prepare() without hashing. No record, or one of another
// identity, makes even a full payload count as 0. A partial of 10 bytes counts only with an ETag,
// a complete one of 5000 counts without it, and one of 5001 counts as 0 because it would be
// discarded.
TEST_F(CacheEntryTest, CachedBytesCountsOnlyWhatWouldNotBeDownloadedAgain) {
    struct Case {
        const char* label;
        const char* etag;  // nullptr: no record
        bool sameIdentity;
        std::size_t partialBytes;  // 0: no partial
        bool payload;
        std::uint64_t expected;
    };
    const std::vector<Case> cases = {
        {"no record", nullptr, true, 10, true, 0},
        {"other identity", "\"a\"", false, 10, true, 0},
        {"payload of the right size", "", true, 0, true, 5000},
        {"resumable partial", "\"a\"", true, 10, false, 10},
        {"partial without etag", "", true, 10, false, 0},
        {"complete partial without etag", "", true, 5000, false, 5000},
        {"oversized partial", "\"a\"", true, 5001, false, 0},
        {"nothing on disk", "\"a\"", true, 0, false, 0},
    };
    const PreflightResult result = release();
    for (const Case& row : cases) {
        SCOPED_TRACE(row.label);
        CacheEntry entry(result, 1);
        // Clears what the previous row planted. The entry built above stays usable, because
        // construction only computes paths.
        fs::remove_all(cacheRoot / "downloads-v1");
        if (row.etag != nullptr) {
            writeFile(entry.recordPath,
                      cacheRecordText(row.etag, row.sameIdentity ? entry.identity : "{}", ""));
        }
        if (row.partialBytes != 0) {
            writeFile(entry.partialPath, content(row.partialBytes, 2));
        }
        if (row.payload) {
            writeFile(entry.payloadPath, content(5000, 7));  // sizes only, nothing is hashed
        }
        EXPECT_EQ(entry.cachedBytes(), row.expected);
    }
}

TEST_F(CacheEntryTest, FilesThatCannotBeCreatedAreReportedAsDiskWrites) {
    const PreflightResult result = release();
    CacheEntry entry(result, 1);
    ASSERT_FALSE(entry.prepare(nullptr));
    entry.close();

    // A plain file where the directory should be: nothing can be created inside it.
    fs::remove_all(entry.recordPath.parent_path());
    writeFile(entry.recordPath.parent_path(), "");
    // Blocking the directory with a plain file makes creation fail whatever rights the test runs
    // with; removing write permission would not stop root.
    PreflightError error = failureOf([&] { entry.saveRecord(); });
    EXPECT_EQ(error.code, "disk-write");
    EXPECT_STREQ(error.what(), "无法保存下载缓存记录，请检查磁盘空间和权限。");
    EXPECT_TRUE(error.retryable);

    fs::remove_all(entry.partialPath.parent_path());
    writeFile(entry.partialPath.parent_path(), "");
    error = failureOf([&] { entry.openPartial(false); });
    EXPECT_EQ(error.code, "disk-write");
    EXPECT_STREQ(error.what(), "无法打开下载缓存，请检查磁盘空间和权限。");
    EXPECT_FALSE(entry.isOpen());
}

TEST_F(CacheEntryTest, RecordHoldsEtagIdentityAndTargetPathCompactly) {
    const PreflightResult result = release();
    CacheEntry entry(result, 1);
    ASSERT_FALSE(entry.prepare(nullptr));
    entry.etag = "\"x/\xe4\xb8\x80\"";
    entry.saveRecord();
    // The UTF-8 bytes sit in an ordinary literal between raw ones, because raw strings do not
    // interpret \x. The identity is itself JSON text stored as a string, hence dump() to escape
    // it. The install path is inserted unescaped, which works as long as it has no quotes or
    // backslashes.
    const std::string expected = R"({"etag":"\"x/)"
                                 "\xe4\xb8\x80"
                                 R"(\"","identity":)" +
                                 nlohmann::json(entry.identity).dump() + R"(,"target_path":")" +
                                 installDirectory.string() + "\"}";
    EXPECT_EQ(readFile(entry.recordPath), expected);
    for (const auto& item : fs::directory_iterator(entry.recordPath.parent_path())) {
        EXPECT_EQ(item.path(), entry.recordPath) << "no temporary file is left beside it";
    }
}

}  // namespace
}  // namespace installer::cache_test
