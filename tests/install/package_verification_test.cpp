/*
 * Checks verifyPackage, which turns a finished download into a VerifiedPackage that keeps hold of
 * its files. The fixture builds a Wine prefix with a cached installer and data file, and
 * download() makes a snapshot from the fixture's members, so a test spoils a file or a member and
 * calls verify() again. The refusals come from the snapshot and its paths, the access rights of
 * the cache, the hold on the files, their hashes, and the installer's signature and version. The
 * result can be checked again later through unchanged and requireUnchanged.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "failure_expectations.h"
#include "foundation/sha256.h"
#include "install/package_verification.h"
#include "support/link_swap_race.h"
#include "support/signed_fixtures.h"
#include "support/unprivileged_child.h"
#include "support/wine_prefix_fixture.h"

namespace installer {
namespace {

namespace fs = std::filesystem;
using test_support::expectFailure;
using test_support::raisedBy;
using test_support::signedFixture;
using test_support::WinePrefixFixture;

std::string contentsOf(const fs::path& path) {
    // A file that cannot be opened reads as an empty string, without an error.
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

std::size_t openDescriptors() {
    std::size_t count = 0;
    // The count includes the descriptor this listing itself opens, so two counts can be compared
    // with each other but not with a fixed number.
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator("/proc/self/fd")) {
        ++count;
    }
    return count;
}

// A downloaded package in a throwaway Wine prefix: the signed installer and one data file in the
// cache, a fresh install directory on C:, and the snapshot that pins them.
class PackageVerification : public ::testing::Test {
  protected:
    PackageVerification() {
        prefix_.writeSystemRegistry(WinePrefixFixture::kWindows10);
        fs::create_directories(payloads());
        fs::create_directories(prefix_.driveC() / "Apps");
        // The order matters: tests rely on index 0 being the installer and index 1 the data file,
        // in files_ and in paths_ alike.
        addFile("setup.exe", "installer", contentsOf(signedFixture("signed-good.exe")));
        addFile("data-1.7z", "data", std::string(300000, 'd'));
        identity_ = {"kestrin-vantrell", test_support::signedFixturePublisherFingerprint(), {}};
    }

    fs::path payloads() const { return prefix_.driveC() / "Cache" / "payload"; }

    void addFile(const std::string& name, const std::string& role, const std::string& contents) {
        // The temporary stream closes at the end of this statement; a writer still open would make
        // verification refuse the file as busy.
        std::ofstream(payloads() / name, std::ios::binary) << contents;
        // Hash and size come from the contents in hand, so the manifest describes the file as
        // first written and not as a test later changes it.
        files_.push_back({name, role, "https://artifacts.example/" + name, sha256Hex(contents),
                          contents.size()});
        paths_.push_back(payloads() / name);
    }

    DownloadResult download() const {
        auto snapshot = std::make_shared<PreflightResult>();
        snapshot->version = "1.4.0";
        snapshot->product = product_;
        snapshot->package.platform = "windows";
        snapshot->package.arch = "x64";
        snapshot->package.format = "nsis";
        snapshot->package.installed_bytes = 1000;
        snapshot->package.files = files_;
        snapshot->target.install_dir = prefix_.driveC() / "Apps" / "Vantrell";
        snapshot->target.cache_dir = prefix_.driveC() / "Cache";
        snapshot->plan = "fresh";
        return {snapshot, paths_};
    }

    // Uses the current members at each call, so changes to files_, paths_, product_ or cancel_
    // take effect on the next one. progress_ keeps growing across calls until a test clears it.
    VerifiedPackage verify() {
        return verifyPackage(download(), cancel_, identity_, {test_support::signedFixtureRoot()},
                             [this](double fraction) { progress_.push_back(fraction); });
    }

    WinePrefixFixture prefix_;
    std::vector<ManifestFile> files_;
    std::vector<fs::path> paths_;
    std::string product_ = "kestrin-vantrell";
    ProductIdentity identity_;
    std::atomic<bool> cancel_{false};
    std::vector<double> progress_;
};

TEST_F(PackageVerification, HoldsEveryFileOfAVerifiedPackage) {
    const VerifiedPackage verified = verify();
    EXPECT_EQ(verified.installerPath, payloads() / "setup.exe");
    ASSERT_EQ(verified.artifactHolds.size(), 2u);
    EXPECT_EQ(verified.artifactHolds[1].path(), payloads() / "data-1.7z");
    EXPECT_TRUE(verified.unchanged());
    ASSERT_FALSE(progress_.empty());
    // Progress covers the package as a whole: it does not fall back between files and ends at 1.
    EXPECT_DOUBLE_EQ(progress_.back(), 1.0);
    EXPECT_TRUE(std::is_sorted(progress_.begin(), progress_.end()));
    // The holds are what later checks consult: a file changed after verification is seen.
    std::ofstream(payloads() / "data-1.7z", std::ios::binary | std::ios::app) << "x";
    EXPECT_FALSE(verified.unchanged());
}

TEST_F(PackageVerification, RefusesASnapshotOfAnotherProductOrNone) {
    product_ = "kestrin-vantrell-installer-test";
    expectFailure(raisedBy([&] { verify(); }), "install-contract", "下载快照产品身份不符。", true);
    // A default DownloadResult carries no snapshot and is refused in the same way as one for
    // another product.
    expectFailure(raisedBy([&] { verifyPackage(DownloadResult{}, cancel_, identity_, {}, {}); }),
                  "install-contract", "下载快照产品身份不符。", true);
}

TEST_F(PackageVerification, RefusesMissingLinkedAndBusyFilesBeforeHashing) {
    const std::size_t descriptorsBefore = openDescriptors();
    // Three faults in turn on the data file: gone, back as a second hard link to the same
    // contents, then under a single name but open for writing.
    fs::rename(payloads() / "data-1.7z", payloads() / "elsewhere.7z");
    expectFailure(raisedBy([&] { verify(); }), "artifact-changed", "安装成员已缺失，请重新下载。",
                  true);
    fs::create_hard_link(payloads() / "elsewhere.7z", payloads() / "data-1.7z");
    expectFailure(raisedBy([&] { verify(); }), "install-path", "安装成员必须为独立普通文件。");
    fs::remove(payloads() / "elsewhere.7z");
    {
        std::ofstream writer(payloads() / "data-1.7z", std::ios::binary | std::ios::app);
        expectFailure(raisedBy([&] { verify(); }), "artifact-busy",
                      "制品被写入或无法锁定，拒绝执行。", true);
    }
    EXPECT_TRUE(progress_.empty()) << "nothing is hashed before every file is held";
    // setup.exe comes first and has no fault, so a hold already taken on it has to be released
    // when the data file is refused.
    EXPECT_EQ(openDescriptors(), descriptorsBefore) << "a failed verification holds nothing";
}

TEST_F(PackageVerification, RefusesAChangedFileAfterHashingTheOnesBeforeIt) {
    // The new contents are also 300000 bytes long, so a size check cannot notice and only the hash
    // differs.
    std::ofstream(payloads() / "data-1.7z", std::ios::binary | std::ios::trunc)
        << std::string(300000, 'e');
    const std::size_t descriptorsBefore = openDescriptors();
    expectFailure(raisedBy([&] { verify(); }), "artifact-changed",
                  "执行前安装制品缺损或已改变，请重新下载。", true);
    ASSERT_FALSE(progress_.empty());
    EXPECT_GT(progress_.back(), 0.0);
    EXPECT_EQ(openDescriptors(), descriptorsBefore);

    progress_.clear();
    std::ofstream(payloads() / "data-1.7z", std::ios::binary | std::ios::trunc) << "short";
    expectFailure(raisedBy([&] { verify(); }), "artifact-changed",
                  "执行前安装制品缺损或已改变，请重新下载。", true);
}

TEST_F(PackageVerification, RefusesPathsThatDoNotMatchTheSnapshot) {
    const auto invalid = [&] {
        expectFailure(raisedBy([&] { verify(); }), "install-contract",
                      "安装包产品、版本或文件合同无效。");
    };
    // A path must end in the name the manifest gives at the same index.
    files_[1].name = "data-2.7z";
    invalid();
    files_[1].name = "data-1.7z";
    fs::create_directories(prefix_.driveC() / "Other");
    // A faithful copy under the right name, but not in the installer's directory, so it is the
    // place that is refused and not the contents.
    fs::copy_file(payloads() / "data-1.7z", prefix_.driveC() / "Other" / "data-1.7z");
    paths_[1] = prefix_.driveC() / "Other" / "data-1.7z";
    invalid();
    // Leaves one path for two manifest files, so the lists no longer pair up.
    paths_.pop_back();
    invalid();
    // Every file in one directory and rightly named, but not below the cache root.
    const fs::path elsewhere = prefix_.driveC() / "Elsewhere";
    fs::create_directories(elsewhere);
    for (const char* name : {"setup.exe", "data-1.7z"}) {
        fs::copy_file(payloads() / name, elsewhere / name);
    }
    paths_ = {elsewhere / "setup.exe", elsewhere / "data-1.7z"};
    invalid();
}

TEST_F(PackageVerification, NeedsASignedInstallerOfTheConfiguredPublisher) {
    files_[0].role = "data";
    expectFailure(raisedBy([&] { verify(); }), "install-contract", "缺少唯一安装程序。", true);

    files_[0].role = "installer";
    const std::string unsigned_ = contentsOf(signedFixture("unsigned.exe"));
    std::ofstream(payloads() / "setup.exe", std::ios::binary | std::ios::trunc) << unsigned_;
    // The manifest is pinned anew to the replaced file, so that the hash check passes and the
    // signature check is reached.
    files_[0].sha256 = sha256Hex(unsigned_);
    files_[0].bytes = unsigned_.size();
    expectFailure(raisedBy([&] { verify(); }), "signature-invalid",
                  "安装程序代码签名或系统信任链验证失败。");

    // This one gets past the signature check; its version resource then does not fit the
    // snapshot's 1.4.0.
    const std::string otherVersion = contentsOf(signedFixture("fixed-version-differs.exe"));
    std::ofstream(payloads() / "setup.exe", std::ios::binary | std::ios::trunc) << otherVersion;
    files_[0].sha256 = sha256Hex(otherVersion);
    files_[0].bytes = otherVersion.size();
    expectFailure(raisedBy([&] { verify(); }), "package-version",
                  "签名完整包产品或版本与本次固定快照不一致。");
}

TEST_F(PackageVerification, StopsHashingWhenCancelled) {
    cancel_ = true;
    const PreflightError error = raisedBy([&] { verify(); });
    EXPECT_EQ(error.code, "cancelled");
}

// The files are verified where they will run, so the cache must lie where nobody else can
// change it: a cache whose group may write it (the default cache made under umask 002) is
// refused, naming the directory, before anything is held or hashed.
TEST_F(PackageVerification, RefusesFilesInACacheAnotherUserCanChange) {
    const fs::path cache = prefix_.driveC() / "Cache";
    // The mode is set explicitly, so the umask of the test run does not matter.
    ASSERT_EQ(::chmod(cache.c_str(), 0775), 0);
    expectFailure(raisedBy([&] { verify(); }), "cache-invalid",
                  "下载缓存目录 " + cache.string() +
                      " 可被其他用户写入。请点击重试，选择“更换下载缓存目录”。");
    EXPECT_TRUE(progress_.empty());
    ASSERT_EQ(::chmod(cache.c_str(), 0755), 0);

    // Checked again right before the start: a directory opened up after the verification.
    const VerifiedPackage verified = verify();
    EXPECT_NO_THROW(verified.requireUnchanged());
    // Nothing is verified again from here on: requireUnchanged alone has to notice the open
    // directory and then, with the mode restored, the appended byte. The message names the
    // directory at fault as well as the cache, as the two now differ.
    ASSERT_EQ(::chmod(payloads().c_str(), 0777), 0);
    expectFailure(raisedBy([&] { verified.requireUnchanged(); }), "cache-invalid",
                  "下载缓存目录 " + cache.string() + " 所在的目录 " + payloads().string() +
                      " 可被其他用户写入。请点击重试，选择“更换下载缓存目录”。");
    ASSERT_EQ(::chmod(payloads().c_str(), 0755), 0);
    std::ofstream(payloads() / "data-1.7z", std::ios::binary | std::ios::app) << "x";
    expectFailure(raisedBy([&] { verified.requireUnchanged(); }), "artifact-changed",
                  "执行前安装制品缺损或已改变，请重新下载。", true);
}

// A second user sharing the group of a folder on the way to the cache keeps putting a directory
// of their own in place of the verified one while the victim verifies the package and gets
// ready to start it: the payload directory, with an unsigned program under the installer's
// name, or the whole cache root, with the genuine installer beside a planted data file (the
// package reads its data files by path while it runs). No round gets as far as the start, so
// what the package's process would open by path is never theirs.
TEST_F(PackageVerification, AnotherUserSwappingThePayloadNeverGetsTheirFilesRun) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "needs root to run the other user as a second uid";
    }
    using test_support::kUnprivilegedId;
    // The other uid has to be able to pass through the prefix to reach the directories it swaps.
    ASSERT_EQ(::chmod(prefix_.prefix().c_str(), 0755), 0);
    const fs::path cache = prefix_.driveC() / "Cache";
    std::vector<std::string> genuine;
    for (const fs::path& path : paths_) {
        genuine.push_back(sha256Hex(contentsOf(path)));
    }
    const auto giveToOtherUser = [&](const fs::path& tree) {
        // lchown changes a link itself and not its target. A failed ASSERT leaves only this
        // lambda, not the test.
        for (const auto& entry : fs::recursive_directory_iterator(tree)) {
            ASSERT_EQ(::lchown(entry.path().c_str(), kUnprivilegedId, kUnprivilegedId), 0);
        }
        ASSERT_EQ(::chown(tree.c_str(), kUnprivilegedId, kUnprivilegedId), 0);
    };
    struct Row {
        const char* label;
        fs::path shared;   // the folder whose group the other user shares
        fs::path swapped;  // what they put their own directory in place of
        // Called when its row runs, not when the table is built, so it copies the payload as it
        // stands then.
        std::function<fs::path()> theirs;
    };
    const Row rows[] = {
        {"the payload directory", cache, payloads(),
         [&] {
             const fs::path theirs = prefix_.driveC() / "their-payload";
             fs::create_directories(theirs);
             fs::copy_file(signedFixture("unsigned.exe"), theirs / "setup.exe");
             fs::copy_file(payloads() / "data-1.7z", theirs / "data-1.7z");
             return theirs;
         }},
        {"the cache root", prefix_.driveC(), cache,
         [&] {
             const fs::path theirs = prefix_.driveC() / "their-cache";
             fs::create_directories(theirs / "payload");
             fs::copy_file(payloads() / "setup.exe", theirs / "payload" / "setup.exe");
             // The planted data file has the genuine length of 300000 bytes, so its size would not
             // give it away.
             std::ofstream(theirs / "payload" / "data-1.7z", std::ios::binary)
                 << std::string(300000, 'p');
             return theirs;
         }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        const fs::path theirs = row.theirs();
        giveToOtherUser(theirs);
        ASSERT_EQ(::chown(row.shared.c_str(), 0, kUnprivilegedId), 0);
        // Group write on a directory is enough to rename what is in it, whoever owns the entries.
        ASSERT_EQ(::chmod(row.shared.c_str(), 0775), 0);

        long started = 0;
        long theirsUsed = 0;
        std::set<std::string> codes;
        const test_support::RaceCounts counts = test_support::raceAgainstLinkSwaps(
            {{row.swapped, theirs}}, std::chrono::milliseconds(2000), [&] {
                try {
                    const VerifiedPackage verified = verify();
                    verified.requireUnchanged();
                    ++started;
                    // Reads by path after the last check, as the started package would, and
                    // compares with the hashes taken before the race.
                    for (std::size_t index = 0; index < paths_.size(); ++index) {
                        if (sha256Hex(contentsOf(paths_[index])) != genuine[index]) {
                            ++theirsUsed;
                        }
                    }
                } catch (const PreflightError& error) {
                    codes.insert(error.code);
                } catch (const std::exception& error) {
                    // Other exceptions are kept as text, so a file that vanishes in mid-swap ends
                    // the round and not the test.
                    codes.insert(error.what());
                }
            });
        // Without a swap the zero counts below would prove nothing.
        EXPECT_GT(counts.swaps, 0) << "the other user made no swap";
        EXPECT_EQ(theirsUsed, 0);
        EXPECT_EQ(started, 0) << "a package another user can swap was let through";
        // Only this code is required; others may turn up too, depending on where a swap lands.
        EXPECT_TRUE(codes.contains("cache-invalid"));
        ASSERT_EQ(::chown(row.shared.c_str(), 0, 0), 0);
        ASSERT_EQ(::chmod(row.shared.c_str(), 0755), 0);
    }
    EXPECT_NO_THROW(verify()) << "the cache given back to its owner alone is used again";
}

}  // namespace
}  // namespace installer
