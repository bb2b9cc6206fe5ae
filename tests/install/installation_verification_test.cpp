/*
 * Checks the verification that follows a package run, against a correct signed installation in a
 * throwaway prefix. Each test damages one thing, such as a file, the record, the pinned version or
 * a signature, and compares the code, message and retry flag of the resulting error. The fixture
 * reads the contract out of the installed maintenance program and writes the record from it, so
 * the untouched tree passes. Snapshot and progress list are shared by all calls of verify() within
 * a test.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "failure_expectations.h"
#include "foundation/install_directory_lock.h"
#include "install/installation_verification.h"
#include "install/package_signature.h"
#include "support/signed_fixtures.h"
#include "support/wine_prefix_fixture.h"

namespace installer {
namespace {

namespace fs = std::filesystem;
using test_support::expectFailure;
using test_support::raisedBy;
using test_support::signedFixture;
using test_support::WinePrefixFixture;

// One message serves both a wrong size and a wrong digest, so the tests cannot tell the two apart
// by it.
const std::string kMismatch = "落地文件大小或 SHA-256 与签名包合同不符。";

// A correct installation of version 1.4.0 (the signed fixtures' installed tree and its install
// record) in C:\Apps\Vantrell of a throwaway prefix, and the snapshot that pinned it.
class InstallationVerification : public ::testing::Test {
  protected:
    // The tree must be copied before the contract can be read from its maintenance program, and
    // the record text needs that contract.
    InstallationVerification() {
        prefix_.writeSystemRegistry(WinePrefixFixture::kWindows10);
        fs::create_directories(directory());
        fs::copy(signedFixture("installed"), directory(), fs::copy_options::recursive);
        identity_ = {"kestrin-vantrell", test_support::signedFixturePublisherFingerprint(), {}};
        roots_ = {test_support::signedFixtureRoot()};
        contract_ =
            readSignedContract(directory() / "installer-maintenance.exe", identity_, roots_);
        writeRecord(installRecordText(contract_));
        snapshot_ = std::make_shared<PreflightResult>();
        snapshot_->version = "1.4.0";
        snapshot_->package.platform = "windows";
        snapshot_->target.install_dir = directory();
    }

    fs::path directory() const { return prefix_.driveC() / "Apps" / "Vantrell"; }
    // Replaces the whole record and adds no newline, because the comparison covers each byte of
    // the file.
    void writeRecord(const std::string& text) {
        std::ofstream(directory() / ".kestrin-vantrell-install.json", std::ios::binary) << text;
    }
    // The payload list is empty, as only the snapshot matters here. Progress is appended and not
    // cleared, so a test that calls this repeatedly sees the fractions of all its calls.
    VerifiedInstallation verify() {
        return verifyInstallation({snapshot_, {}}, identity_, roots_,
                                  [this](double fraction) { progress_.push_back(fraction); });
    }

    WinePrefixFixture prefix_;
    ProductIdentity identity_;
    std::vector<fs::path> roots_;
    PackageContract contract_;
    std::shared_ptr<PreflightResult> snapshot_;
    std::vector<double> progress_;
};

TEST_F(InstallationVerification, HoldsEveryOwnedFileOfACorrectInstallation) {
    const VerifiedInstallation verified = verify();
    EXPECT_EQ(verified.contract.version, "1.4.0");
    EXPECT_EQ(verified.contract.entry, "Vantrell.exe");
    // Maintenance program, Vantrell.exe, data/readme.txt, uninstall.exe and the install record.
    ASSERT_EQ(verified.installedHolds.size(), 5u);
    // The order of the holds is fixed: the maintenance program, which carries the contract, comes
    // first and the install record last.
    EXPECT_EQ(verified.installedHolds.front().path(), directory() / "installer-maintenance.exe");
    EXPECT_EQ(verified.installedHolds.back().path(),
              directory() / ".kestrin-vantrell-install.json");
    EXPECT_EQ(verified.installedIdentity, directoryIdentity(directory()));
    ASSERT_FALSE(progress_.empty());
    // The last fraction is exactly 1 when all bytes have been hashed.
    EXPECT_DOUBLE_EQ(progress_.back(), 1.0);
}

TEST_F(InstallationVerification, NamesTheDirectoryAndTheMissingFile) {
    fs::remove(directory() / "uninstall.exe");
    expectFailure(raisedBy([&] { verify(); }), "installed-mismatch",
                  "安装程序已结束，但所选目录 C:\\Apps\\Vantrell 缺少 uninstall.exe。"
                  "请确认安装位置，并用同版完整包修复该目录。",
                  true);
    // With the whole directory gone, the maintenance program is the file reported, since without
    // it there is no contract to name the others.
    fs::remove_all(directory());
    expectFailure(raisedBy([&] { verify(); }), "installed-mismatch",
                  "安装程序已结束，但所选目录 C:\\Apps\\Vantrell 缺少 installer-maintenance.exe。"
                  "请确认安装位置，并用同版完整包修复该目录。",
                  true);
}

TEST_F(InstallationVerification, RefusesAChangedFileOfEitherSize) {
    const fs::path readme = directory() / "data" / "readme.txt";
    const std::string original = "Vantrell test installation\n";
    // Same length as the original, 27 bytes, with only the last letter changed, so the size check
    // passes and the digest has to catch it.
    std::ofstream(readme, std::ios::binary) << "Vantrell test installatioN\n";
    expectFailure(raisedBy([&] { verify(); }), "installed-mismatch", kMismatch);
    // Four bytes longer than the contract states, so this one already differs in size.
    std::ofstream(readme, std::ios::binary) << original << "more";
    expectFailure(raisedBy([&] { verify(); }), "installed-mismatch", kMismatch);
    // Restoring the original bytes must make the installation pass again, which shows that the
    // refusals came from the contents alone.
    std::ofstream(readme, std::ios::binary) << original;
    EXPECT_NO_THROW(verify());
}

TEST_F(InstallationVerification, RefusesARecordWithAnExtraMemberOrATrailingNewline) {
    std::string record = installRecordText(contract_);
    const std::string owned = "\"owned_files\":[";
    // Inserts the extra name right after the opening bracket, turning ["Vantrell.exe",... into
    // ["extra.dll","Vantrell.exe",... so that the record stays well-formed JSON and only its
    // content is wrong.
    const std::string extra = record.substr(0, record.find(owned) + owned.size()) +
                              "\"extra.dll\"," + record.substr(record.find(owned) + owned.size());
    writeRecord(extra);
    expectFailure(raisedBy([&] { verify(); }), "installed-mismatch",
                  "落地版本或拥有文件记录不匹配。");
    // Starts again from the unmodified record, so the newline is the only difference.
    writeRecord(record + "\n");
    expectFailure(raisedBy([&] { verify(); }), "installed-mismatch",
                  "落地版本或拥有文件记录不匹配。");
}

TEST_F(InstallationVerification, RefusesAMaintenanceProgramOfAnotherPublisher) {
    // The replacement has a valid signature, so the refusal rests on the publisher's fingerprint
    // and not on the signature check.
    fs::copy_file(signedFixture("installer-maintenance-other-publisher.exe"),
                  directory() / "installer-maintenance.exe", fs::copy_options::overwrite_existing);
    expectFailure(raisedBy([&] { verify(); }), "publisher-mismatch",
                  "代码签名有效，但发布者身份不匹配。");
    EXPECT_TRUE(progress_.empty()) << "nothing is hashed before the contract is trusted";
}

TEST_F(InstallationVerification, RefusesAnUnsignedEntryProgramOfTheRightDigest) {
    // The contract pins the signed entry; an unsigned uninstaller is caught by its signature.
    fs::copy_file(signedFixture("unsigned.exe"), directory() / "uninstall.exe",
                  fs::copy_options::overwrite_existing);
    expectFailure(raisedBy([&] { verify(); }), "signature-invalid",
                  "安装程序代码签名或系统信任链验证失败。");
}

TEST_F(InstallationVerification, RefusesAnotherVersionAndAFileOpenForWriting) {
    // The installed contract still says 1.4.0; only the version pinned by the snapshot moves.
    // verify() passes the same snapshot object on, so the change takes effect at the next call.
    snapshot_->version = "1.4.1";
    expectFailure(raisedBy([&] { verify(); }), "installed-version",
                  "实际安装版本与本次固定版本不一致。", true);
    // Put back first, or the version error would hide the one expected next.
    snapshot_->version = "1.4.0";
    // Append mode leaves the contents untouched, and nothing is written: the open writer alone
    // causes the refusal. It must stay in scope until verify() has run.
    std::ofstream writer(directory() / "data" / "readme.txt", std::ios::binary | std::ios::app);
    expectFailure(raisedBy([&] { verify(); }), "installed-busy", "无法锁定落地文件以核验并启动。",
                  true);
}

}  // namespace
}  // namespace installer
