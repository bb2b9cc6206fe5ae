/*
 * Runs purgeCache and reconcileCache against real cache trees inside a throwaway prefix and
 * compares the files before and after. The usual path is to populate an entry for an install
 * directory and a manifest text, disturb it, take a snapshot, reconcile for the current directory
 * and compare. Reconciling deletes entries of other manifests, moves an entry of the same manifest
 * from another install directory, and leaves alone what is busy, ambiguous or not recognizable as
 * its own. Snapshots have to follow the disturbance, or they would report it as a change.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "cache_test_fixture.h"
#include "download/cache_entry.h"
#include "download/cache_record.h"
#include "download/cache_store.h"
#include "foundation/install_directory_lock.h"
#include "foundation/preflight_error.h"
#include "foundation/sha256.h"
#include "foundation/transaction_directory.h"
#include "support/lock_holder_process.h"

namespace installer::cache_test {
namespace {

constexpr const char* kProductId = "kestrin-vantrell";
// Differs from kManifest just in its text. release() gives both the version 1.2.3 and the same
// files, so the manifest text is what separates their entry directories, and the old entry also
// holds a payload named Vantrell-Setup-1.2.3.exe.
constexpr const char* kOldManifest = R"({"version":"1.2.2","packages":[]})";

class CacheStoreTest : public CacheTest {
  protected:
    // File 0 downloaded and verified, file 1 a resumable partial of 100 bytes.
    void populate(const fs::path& install, const std::string& manifest) {
        const PreflightResult result = release(install, manifest);
        CacheEntry complete(result, 0);
        download(complete, defaultContents[0], "\"full\"");
        // The record, with the ETag in it, is saved before the first byte, and the entry is closed
        // without finalize, so the 100 bytes stay a partial that a later prepare can resume.
        CacheEntry partial(result, 1);
        ASSERT_FALSE(partial.prepare(nullptr));
        partial.etag = "\"part\"";
        partial.saveRecord();
        partial.write(defaultContents[1].data(), 100);
        partial.close();
    }

    // The record path is entry/records/0.json, so two parents up is the entry directory itself.
    fs::path entryOf(const fs::path& install, const std::string& manifest) const {
        return CacheEntry(release(install, manifest), 0).recordPath.parent_path().parent_path();
    }

    // Every file under the cache root with its content.
    std::map<fs::path, std::string> snapshotFiles() const {
        std::map<fs::path, std::string> files;
        if (!fs::exists(cacheRoot)) {
            return files;
        }
        // Directories leave no trace here, so an empty one goes unnoticed and tests that care call
        // fs::exists. A link to a regular file counts as one and is read through to its target's
        // content.
        for (const auto& item : fs::recursive_directory_iterator(cacheRoot)) {
            if (item.is_regular_file()) {
                files[fs::relative(item.path(), cacheRoot)] = readFile(item.path());
            }
        }
        return files;
    }

    InstallTarget targetOf(const fs::path& install) const {
        InstallTarget target;
        target.install_dir = install;
        target.cache_dir = cacheRoot;
        return target;
    }

    void reconcile(const fs::path& install, const std::string& manifest = kManifest) {
        const std::atomic<bool> cancel{false};
        reconcileCache(targetOf(install), manifest, cancel, kProductId);
    }

    fs::path otherInstall = prefix.driveC() / "Apps" / "Earlier";
};

TEST_F(CacheStoreTest, PurgeRemovesTheFinishedEntryAndNothingElse) {
    populate(installDirectory, kManifest);
    populate(installDirectory, kOldManifest);
    const fs::path finished = entryOf(installDirectory, kManifest);
    const fs::path other = entryOf(installDirectory, kOldManifest);
    const std::map<fs::path, std::string> before = snapshotFiles();

    struct Case {
        const char* label;
        fs::path root;
        fs::path install;
        std::string manifest;
    };
    // The relative root names the very same directory as cacheRoot, so this row shows that the
    // form of the path, not a missing place, makes the purge do nothing.
    const std::vector<Case> ignored = {
        {"relative cache root", fs::relative(cacheRoot, fs::current_path()), installDirectory,
         kManifest},
        {"relative install directory", cacheRoot, "Apps/Vantrell", kManifest},
        {"empty manifest text", cacheRoot, installDirectory, ""},
    };
    const PreflightResult result = release();
    for (const Case& row : ignored) {
        SCOPED_TRACE(row.label);
        purgeCache(row.root, row.install, row.manifest, result.package);
        EXPECT_EQ(snapshotFiles(), before);
    }

    purgeCache(cacheRoot, installDirectory, kManifest, result.package);
    EXPECT_FALSE(fs::exists(finished)) << "files and their directories are gone";
    EXPECT_TRUE(fs::exists(other / "payload" / "Vantrell-Setup-1.2.3.exe"));
    EXPECT_TRUE(fs::exists(other / "records" / "1.json"));

    // A file the purge does not know keeps its directory; the purge itself never raises.
    populate(installDirectory, kManifest);
    // The unknown file is put into records, so partials can still be deleted while records and the
    // entry above it have to stay.
    writeFile(finished / "records" / "notes.txt", "x");
    purgeCache(cacheRoot, installDirectory, kManifest, result.package);
    EXPECT_FALSE(fs::exists(finished / "partials"));
    EXPECT_TRUE(fs::exists(finished / "records" / "notes.txt"));
}

TEST_F(CacheStoreTest, ReconcileRemovesOlderReleasesAndLeavesTheCurrentEntryAlone) {
    populate(installDirectory, kOldManifest);
    populate(installDirectory, kManifest);
    const fs::path old = entryOf(installDirectory, kOldManifest);
    writeFile(cacheRoot / "downloads-v1" / "not-a-key" / "records" / "0.json", "x");

    const std::map<fs::path, std::string> before = snapshotFiles();
    reconcile(installDirectory);

    // Everything from the first snapshot except the files below the old entry. Comparing whole
    // maps catches a file deleted by mistake as well as one newly created or altered.
    std::map<fs::path, std::string> expected;
    for (const auto& [path, text] : before) {
        if (!(cacheRoot / path).string().starts_with(old.string())) {
            expected[path] = text;
        }
    }
    EXPECT_FALSE(fs::exists(old));
    EXPECT_EQ(snapshotFiles(), expected);
}

// The guards are tried against the same old entry, which a normal run would delete, so an
// unchanged snapshot means that the guard stopped the run.
TEST_F(CacheStoreTest, ReconcileDoesNothingWithoutAbsolutePathsTextOrWhileInstalling) {
    populate(installDirectory, kOldManifest);
    const std::map<fs::path, std::string> before = snapshotFiles();
    const std::atomic<bool> cancel{false};

    InstallTarget relativeCache = targetOf(installDirectory);
    relativeCache.cache_dir = fs::relative(cacheRoot, fs::current_path());
    reconcileCache(relativeCache, kManifest, cancel, kProductId);
    EXPECT_EQ(snapshotFiles(), before);

    reconcileCache(targetOf(installDirectory), "", cancel, kProductId);
    EXPECT_EQ(snapshotFiles(), before);

    fs::create_directories(transactionDirectory(installDirectory, kProductId));
    reconcile(installDirectory);
    EXPECT_EQ(snapshotFiles(), before) << "an unfinished installation owns the cache";
}

// The install directory is part of the identity and of the key, so a move has to rewrite the
// record and put the files under another entry. The ETag and the downloaded bytes are carried over
// unchanged.
TEST_F(CacheStoreTest, ReconcileMovesTheSameReleaseToTheNewInstallDirectory) {
    populate(otherInstall, kManifest);
    const fs::path earlier = entryOf(otherInstall, kManifest);

    reconcile(installDirectory);
    EXPECT_FALSE(fs::exists(earlier));

    const PreflightResult result = release();
    CacheEntry complete(result, 0);
    const std::optional<CacheRecord> record = readRecord(complete.recordPath);
    ASSERT_TRUE(record);
    EXPECT_EQ(record->identity, complete.identity);
    EXPECT_EQ(record->etag, "\"full\"");
    EXPECT_EQ(record->targetPath, installDirectory.string());

    // True means that the payload is complete and nothing needs downloading.
    EXPECT_TRUE(complete.prepare(nullptr)) << "the payload is reused";
    CacheEntry partial(result, 1);
    EXPECT_EQ(partial.cachedBytes(), 100u);
    EXPECT_FALSE(partial.prepare(nullptr));
    EXPECT_EQ(partial.offset, 100u) << "the download resumes where it stopped";
    EXPECT_EQ(partial.etag, "\"part\"");
    // Appends bytes 100 to 4999. The final comparison with the whole content would fail if the
    // moved prefix had been lost or written twice.
    const std::string rest = defaultContents[1].substr(100);
    partial.write(rest.data(), rest.size());
    partial.finalize(nullptr);
    EXPECT_EQ(readFile(partial.payloadPath), defaultContents[1]);
}

// The current entry already holds 7 bytes of file 1 and the earlier one 100. The current copy wins
// although it is shorter, and the earlier one is deleted, while file 0, absent from the current
// entry, is moved. The choice is made per file, not per entry.
TEST_F(CacheStoreTest, MigrationOntoExistingFilesDropsTheOldCopy) {
    populate(otherInstall, kManifest);
    const fs::path earlier = entryOf(otherInstall, kManifest);
    CacheEntry current(release(), 1);
    ASSERT_FALSE(current.prepare(nullptr));
    current.etag = "\"mine\"";
    current.saveRecord();
    current.write(defaultContents[1].data(), 7);
    current.close();

    reconcile(installDirectory);
    EXPECT_FALSE(fs::exists(earlier / "partials" / "1"));
    EXPECT_FALSE(fs::exists(earlier / "records" / "1.json"));
    EXPECT_EQ(fs::file_size(current.partialPath), 7u) << "the current partial is kept";
    EXPECT_EQ(readRecord(current.recordPath)->etag, "\"mine\"");
    EXPECT_TRUE(CacheEntry(release(), 0).prepare(nullptr)) << "file 0 had no copy: migrated";
}

// An old entry of another directory may go only if that directory can be identified from the
// record and is idle. The first row is the control: with nothing arranged, the entry is deleted.
TEST_F(CacheStoreTest, EntriesOfABusyOrChangedInstallDirectoryStay) {
    struct Case {
        const char* label;
        std::function<void()> arrange;
        bool stays;
    };
    // Declared outside the rows because the lock must still be held when reconcile runs, after
    // arrange has returned.
    std::unique_ptr<test_support::LockHolderProcess> holder;
    const fs::path elsewhere = prefix.driveC() / "Apps" / "Elsewhere";
    const auto rewriteTargetPaths = [&](const fs::path& path) {
        for (const auto& item :
             fs::directory_iterator(entryOf(otherInstall, kOldManifest) / "records")) {
            const std::optional<CacheRecord> record = readRecord(item.path());
            writeFile(item.path(), cacheRecordText(record->etag, record->identity, path.string()));
        }
    };
    const std::vector<Case> cases = {
        {"free", [] {}, false},
        {"locked by another installer",
         [&] {
             holder = std::make_unique<test_support::LockHolderProcess>(
                 sha256Hex(directoryIdentity(otherInstall)));
             // Waits for the other process to report the lock as held; otherwise reconcile could
             // run first and delete the entry.
             ASSERT_EQ(holder->report(), "locked");
         },
         true},
        {"unfinished installation",
         [&] { fs::create_directories(transactionDirectory(otherInstall, kProductId)); }, true},
        {"recorded path now names another directory", [&] { rewriteTargetPaths(elsewhere); }, true},
        {"recorded path is relative", [&] { rewriteTargetPaths("Apps/Earlier"); }, true},
        {"recorded path passes through a link",
         [&] {
             fs::create_directories(elsewhere);
             // Read as text, Linked/../Apps/Earlier shortens to Apps/Earlier, the right directory.
             // Followed on disk, Linked leads to Apps/Elsewhere, the two dots to Apps, and the
             // path ends at Apps/Apps/Earlier. The two readings disagree, so the entry stays.
             fs::create_directory_symlink(elsewhere, prefix.driveC() / "Linked");
             rewriteTargetPaths(prefix.driveC() / "Linked" / ".." / "Apps" / "Earlier");
         },
         true},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.label);
        // Undoes what earlier rows left behind. fs::remove takes away the link itself and not the
        // directory it points to.
        fs::remove_all(cacheRoot);
        fs::remove_all(transactionDirectory(otherInstall, kProductId));
        fs::remove(prefix.driveC() / "Linked");
        populate(otherInstall, kOldManifest);
        row.arrange();
        const std::map<fs::path, std::string> before = snapshotFiles();

        reconcile(installDirectory);
        if (row.stays) {
            EXPECT_EQ(snapshotFiles(), before);
        } else {
            EXPECT_TRUE(snapshotFiles().empty());
            EXPECT_FALSE(fs::exists(entryOf(otherInstall, kOldManifest)));
        }
        // Ends the lock holder, or the following rows would keep their entry because of the lock
        // and prove nothing.
        holder.reset();
    }
}

TEST_F(CacheStoreTest, EntryOfAnInstallDirectoryNoDriveReachesStaysWithoutFailing) {
    const fs::path outside = prefix.prefix() / "outside" / "Vantrell";  // reached only through Z:
    // The entry is written while Z: still exists. Once the drive is gone, the recorded install
    // directory has no Windows path, and the entry is kept without an exception.
    populate(outside, kOldManifest);
    const std::map<fs::path, std::string> before = snapshotFiles();
    prefix.removeDrive('z');
    EXPECT_NO_THROW(reconcile(installDirectory));
    EXPECT_EQ(snapshotFiles(), before);
    prefix.addDrive('z', "/");
}

// The three extra files hold a valid record's text, so the file name alone decides: 10.json is
// read and removed, 01.json has a leading zero and a.json is no number, so both stay. Partials
// follow their record, which is why 10 goes and 01 remains.
TEST_F(CacheStoreTest, OnlyPlainlyNumberedRecordFilesAreRead) {
    populate(installDirectory, kOldManifest);
    const fs::path old = entryOf(installDirectory, kOldManifest);
    const std::string record = readFile(old / "records" / "0.json");
    for (const char* name : {"01.json", "a.json", "10.json"}) {
        writeFile(old / "records" / name, record);
    }
    writeFile(old / "partials" / "10", "ten");
    writeFile(old / "partials" / "01", "zero-one");

    reconcile(installDirectory);
    EXPECT_FALSE(fs::exists(old / "records" / "0.json"));
    EXPECT_FALSE(fs::exists(old / "records" / "10.json"));
    EXPECT_FALSE(fs::exists(old / "partials" / "10"));
    EXPECT_TRUE(fs::exists(old / "records" / "01.json"));
    EXPECT_TRUE(fs::exists(old / "records" / "a.json"));
    EXPECT_TRUE(fs::exists(old / "partials" / "01"));
}

// The flag is set before the call, so the run must stop before it deletes the old entry.
// Cancelling is reported as an exception, unlike the guards that return quietly.
TEST_F(CacheStoreTest, ReconcileStopsWhenCancelled) {
    populate(installDirectory, kOldManifest);
    const std::map<fs::path, std::string> before = snapshotFiles();
    const std::atomic<bool> cancel{true};
    const PreflightError error = failureOf(
        [&] { reconcileCache(targetOf(installDirectory), kManifest, cancel, kProductId); });
    EXPECT_EQ(error.code, "cancelled");
    EXPECT_STREQ(error.what(), "已取消下载校验。");
    EXPECT_FALSE(error.retryable);
    EXPECT_EQ(snapshotFiles(), before);
}

// Files this program never writes, planted under a record's name in the entry of another
// install directory: the entry is skipped, the preflight goes on, and nothing in it changes.
TEST_F(CacheStoreTest, JunkUnderARecordNameInAnotherTargetsEntryIsSkipped) {
    struct Junk {
        const char* label;
        std::function<void(const fs::path& record)> plant;
    };
    const fs::path outside = prefix.prefix() / "outside.txt";
    // Manifest and contents are those of the current release, so without the planted item this
    // entry would be moved. One bad name therefore holds back the whole entry, including the good
    // records next to it.
    const Junk cases[] = {
        {"hard-linked record",
         [&](const fs::path& record) {
             fs::create_hard_link(record, record.parent_path() / "7.json");
         }},
        {"directory named N.json",
         [&](const fs::path& record) { fs::create_directory(record.parent_path() / "7.json"); }},
        {"link named N.json",
         [&](const fs::path& record) {
             fs::create_symlink(outside, record.parent_path() / "7.json");
         }},
        {"record replaced by a link",
         [&](const fs::path& record) {
             fs::remove(record);
             fs::create_symlink(outside, record);
         }},
    };
    for (const Junk& junk : cases) {
        SCOPED_TRACE(junk.label);
        fs::remove_all(cacheRoot);
        writeFile(outside, "outside");
        populate(otherInstall, kManifest);
        const fs::path foreign = entryOf(otherInstall, kManifest);
        junk.plant(foreign / "records" / "0.json");
        const std::map<fs::path, std::string> before = snapshotFiles();

        const std::atomic<bool> cancel{false};
        EXPECT_NO_THROW(reconcileCache(targetOf(installDirectory), kManifest, cancel, kProductId));
        EXPECT_EQ(snapshotFiles(), before);
        EXPECT_EQ(readFile(outside), "outside");
    }
}

TEST_F(CacheStoreTest, ACacheRootAnotherUserCanWriteIsRefused) {
    populate(installDirectory, kOldManifest);
    const std::map<fs::path, std::string> before = snapshotFiles();
    // Adds the one bit and keeps the others, so the owner can still read and write the tree and
    // just the permission rule is broken.
    fs::permissions(cacheRoot, fs::perms::others_write, fs::perm_options::add);
    try {
        reconcile(installDirectory);
        // Without this line a run that throws nothing would pass.
        ADD_FAILURE() << "a cache root others may write was used";
    } catch (const PreflightError& error) {
        EXPECT_EQ(error.code, "cache-invalid");
        EXPECT_NE(std::string(error.what()).find("可被其他用户写入"), std::string::npos);
        EXPECT_FALSE(error.retryable);
    }
    // The same rule holds when an entry is prepared directly, without reconcile.
    CacheEntry entry(release(), 0);
    EXPECT_THROW(entry.prepare(nullptr), PreflightError);
    EXPECT_EQ(snapshotFiles(), before);
}

}  // namespace
}  // namespace installer::cache_test
