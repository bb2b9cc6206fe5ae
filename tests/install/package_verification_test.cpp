#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "failure_expectations.h"
#include "foundation/sha256.h"
#include "install/package_verification.h"
#include "support/signed_fixtures.h"
#include "support/wine_prefix_fixture.h"

namespace installer {
namespace {

namespace fs = std::filesystem;
using test_support::expectFailure;
using test_support::raisedBy;
using test_support::signedFixture;
using test_support::WinePrefixFixture;

std::string contentsOf(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

std::size_t openDescriptors() {
    std::size_t count = 0;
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
        addFile("setup.exe", "installer", contentsOf(signedFixture("signed-good.exe")));
        addFile("data-1.7z", "data", std::string(300000, 'd'));
        identity_ = {"kestrin-vantrell", test_support::signedFixturePublisherFingerprint(), {}};
    }

    fs::path payloads() const { return prefix_.driveC() / "Cache" / "payload"; }

    void addFile(const std::string& name, const std::string& role, const std::string& contents) {
        std::ofstream(payloads() / name, std::ios::binary) << contents;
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
    EXPECT_DOUBLE_EQ(progress_.back(), 1.0);
    EXPECT_TRUE(std::is_sorted(progress_.begin(), progress_.end()));
    // The holds are what later checks consult: a file changed after verification is seen.
    std::ofstream(payloads() / "data-1.7z", std::ios::binary | std::ios::app) << "x";
    EXPECT_FALSE(verified.unchanged());
}

TEST_F(PackageVerification, RefusesASnapshotOfAnotherProductOrNone) {
    product_ = "kestrin-vantrell-installer-test";
    expectFailure(raisedBy([&] { verify(); }), "install-contract", "下载快照产品身份不符。", true);
    expectFailure(raisedBy([&] { verifyPackage(DownloadResult{}, cancel_, identity_, {}, {}); }),
                  "install-contract", "下载快照产品身份不符。", true);
}

TEST_F(PackageVerification, RefusesMissingLinkedAndBusyFilesBeforeHashing) {
    const std::size_t descriptorsBefore = openDescriptors();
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
    EXPECT_EQ(openDescriptors(), descriptorsBefore) << "a failed verification holds nothing";
}

TEST_F(PackageVerification, RefusesAChangedFileAfterHashingTheOnesBeforeIt) {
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
    files_[1].name = "data-2.7z";
    invalid();
    files_[1].name = "data-1.7z";
    fs::create_directories(prefix_.driveC() / "Other");
    fs::copy_file(payloads() / "data-1.7z", prefix_.driveC() / "Other" / "data-1.7z");
    paths_[1] = prefix_.driveC() / "Other" / "data-1.7z";
    invalid();
    paths_.pop_back();
    invalid();
}

TEST_F(PackageVerification, NeedsASignedInstallerOfTheConfiguredPublisher) {
    files_[0].role = "data";
    expectFailure(raisedBy([&] { verify(); }), "install-contract", "缺少唯一安装程序。", true);

    files_[0].role = "installer";
    const std::string unsigned_ = contentsOf(signedFixture("unsigned.exe"));
    std::ofstream(payloads() / "setup.exe", std::ios::binary | std::ios::trunc) << unsigned_;
    files_[0].sha256 = sha256Hex(unsigned_);
    files_[0].bytes = unsigned_.size();
    expectFailure(raisedBy([&] { verify(); }), "signature-invalid",
                  "安装程序代码签名或系统信任链验证失败。");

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

}  // namespace
}  // namespace installer
