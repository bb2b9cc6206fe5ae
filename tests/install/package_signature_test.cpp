/*
 * Checks the signature side of a package: whether a program is signed by the expected publisher,
 * whether its version resource names the pinned product and version, and whether the contract read
 * from it belongs to the configured product and publisher. The good fixtures are trusted only
 * through a test root, which the tests pass in as an extra one. Order shows in the results: an
 * unusable configured fingerprint is reported ahead of the signature, and a linked or busy file is
 * refused however good its signature is.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <cctype>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "failure_expectations.h"
#include "install/package_signature.h"
#include "support/signed_fixtures.h"

namespace installer {
namespace {

namespace fs = std::filesystem;
using test_support::expectFailure;
using test_support::raisedBy;
using test_support::signedFixture;

std::vector<fs::path> testRoots() {
    return {test_support::signedFixtureRoot()};
}

ProductIdentity fixtureIdentity() {
    // Matches the product and publisher of signed-good.exe, so a test can spoil one field and know
    // that it alone causes the refusal.
    return {"kestrin-vantrell", test_support::signedFixturePublisherFingerprint(), {}};
}

TEST(PackageSignature, AcceptsTheConfiguredPublisher) {
    EXPECT_NO_THROW(verifyPublisher(signedFixture("signed-good.exe"),
                                    test_support::signedFixturePublisherFingerprint(),
                                    testRoots()));
    // signerFingerprint returns who signed and leaves the comparison to the caller, while
    // verifyPublisher compares with the configured value itself.
    EXPECT_EQ(signerFingerprint(signedFixture("signed-with-sha1.exe"), testRoots()),
              test_support::signedFixturePublisherFingerprint());
}

TEST(PackageSignature, RefusesSignaturesAndPublishersThatDoNotHold) {
    const std::string publisher = test_support::signedFixturePublisherFingerprint();
    const struct {
        const char* fixture;
        const char* code;
        const char* message;
    } cases[] = {
        {"signed-by-other-publisher.exe", "publisher-mismatch",
         "代码签名有效，但发布者身份不匹配。"},
        {"unsigned.exe", "signature-invalid", "安装程序代码签名或系统信任链验证失败。"},
        {"tampered-after-signing.exe", "signature-invalid",
         "安装程序代码签名或系统信任链验证失败。"},
        {"signed-by-untrusted-root.exe", "signature-invalid",
         "安装程序代码签名或系统信任链验证失败。"},
        {"certificate-table-past-end.exe", "signature-invalid",
         "安装程序代码签名或系统信任链验证失败。"},
    };
    // A valid signature by someone else has its own code, while a missing, damaged or untrusted
    // one shares signature-invalid.
    for (const auto& item : cases) {
        SCOPED_TRACE(item.fixture);
        expectFailure(
            raisedBy([&] { verifyPublisher(signedFixture(item.fixture), publisher, testRoots()); }),
            item.code, item.message);
    }
    // The production trust (no extra root) never accepts the test fixtures.
    expectFailure(
        raisedBy([&] { verifyPublisher(signedFixture("signed-good.exe"), publisher, {}); }),
        "signature-invalid", "安装程序代码签名或系统信任链验证失败。");
}

// An unusable configured fingerprint is refused before any signature work, even for a file that
// is not signed at all or does not exist.
TEST(PackageSignature, RefusesAnUnconfiguredPublisherFirst) {
    std::string upper = test_support::signedFixturePublisherFingerprint();
    for (char& c : upper) {
        // The cast is needed because toupper has undefined behaviour for a negative char.
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    // The first value is the right fingerprint in upper case, refused for its letter case alone.
    // Neither file could pass if it were looked at, so getting publisher-unconfigured for both
    // shows that the configuration is checked first.
    for (const std::string& configured : {upper, std::string(), std::string(63, 'a')}) {
        for (const char* fixture : {"unsigned.exe", "no-such-program.exe"}) {
            expectFailure(
                raisedBy([&] { verifyPublisher(signedFixture(fixture), configured, testRoots()); }),
                "publisher-unconfigured", "发布者信任身份尚未配置，拒绝执行。");
        }
    }
}

TEST(PackageSignature, RefusesLinkedOrBusyFilesBeforeCheckingThem) {
    // The process id keeps test processes running at the same time out of each other's directory.
    const fs::path directory =
        fs::temp_directory_path() / ("package-signature-" + std::to_string(::getpid()));
    fs::create_directories(directory);
    fs::copy_file(signedFixture("signed-good.exe"), directory / "setup.exe");
    // Two names for one file: its link count becomes 2, and a change through the second name would
    // reach the file being checked.
    fs::create_hard_link(directory / "setup.exe", directory / "second-name.exe");
    expectFailure(raisedBy([&] { signerFingerprint(directory / "setup.exe", testRoots()); }),
                  "install-path", "安装成员必须为独立普通文件。");
    // Back to one name, so the writer below is the only reason for the next refusal.
    fs::remove(directory / "second-name.exe");
    {
        // Append mode opens for writing without truncating, and nothing is written, so the
        // signature stays intact and the open writer alone is refused. The failure is retryable,
        // since the writer may go away.
        std::ofstream writer(directory / "setup.exe", std::ios::binary | std::ios::app);
        expectFailure(raisedBy([&] { signerFingerprint(directory / "setup.exe", testRoots()); }),
                      "signature-read", "无法锁定待验签文件。", true);
    }
    // The same file passes once the writer has closed at the end of the block above.
    EXPECT_EQ(signerFingerprint(directory / "setup.exe", testRoots()),
              test_support::signedFixturePublisherFingerprint());
    fs::remove_all(directory);
}

TEST(PackageSignature, ChecksTheVersionResourceAgainstThePinnedRelease) {
    const struct {
        const char* fixture;
        const char* version;
        bool passes;
    } cases[] = {
        {"signed-good.exe", "1.4.0", true},
        {"second-translation-matches.exe", "1.4.0", true},
        {"prerelease-good.exe", "1.4.0-beta.2", true},
        {"signed-good.exe", "1.4.1", false},
        {"signed-good.exe", "1.4.0-beta.2", false},
        {"fixed-version-differs.exe", "1.4.0", false},
        {"file-version-differs-from-product.exe", "1.4.0", false},
        {"product-name-differs.exe", "1.4.0", false},
        {"prerelease-build-zero.exe", "1.4.0-beta.2", false},
    };
    // signed-good.exe passes for 1.4.0 and fails for both 1.4.1 and 1.4.0-beta.2, so the
    // prerelease part counts in the comparison. This check is given no trust roots or publisher,
    // so a caller has to verify the signer separately.
    for (const auto& item : cases) {
        SCOPED_TRACE(std::string(item.fixture) + " " + item.version);
        if (item.passes) {
            EXPECT_NO_THROW(checkVersionResource(signedFixture(item.fixture), "kestrin-vantrell",
                                                 item.version));
        } else {
            expectFailure(raisedBy([&] {
                              checkVersionResource(signedFixture(item.fixture), "kestrin-vantrell",
                                                   item.version);
                          }),
                          "package-version", "签名完整包产品或版本与本次固定快照不一致。");
        }
    }
    expectFailure(raisedBy([] {
                      checkVersionResource(signedFixture("signed-good.exe"),
                                           "kestrin-vantrell-installer-test", "1.4.0");
                  }),
                  "package-version", "签名完整包产品或版本与本次固定快照不一致。");
    // A program with no version resource gets its own message and a retryable failure, unlike one
    // whose resource does not match.
    expectFailure(raisedBy([] {
                      checkVersionResource(signedFixture("no-version-resource.exe"),
                                           "kestrin-vantrell", "1.4.0");
                  }),
                  "package-version", "签名完整包缺少产品版本资源。", true);
}

TEST(PackageSignature, ReadsTheContractOfASignedProgram) {
    const PackageContract contract =
        readSignedContract(signedFixture("signed-good.exe"), fixtureIdentity(), testRoots());
    EXPECT_EQ(contract.product, "kestrin-vantrell");
    EXPECT_EQ(contract.version, "1.4.0");
    EXPECT_EQ(contract.publisherSha256, test_support::signedFixturePublisherFingerprint());
    ASSERT_EQ(contract.files.size(), 1u);
    EXPECT_EQ(contract.files[0].name, "Vantrell.exe");
}

TEST(PackageSignature, RefusesContractsOfTheWrongSignerProductOrSize) {
    const struct {
        const char* fixture;
        const char* code;
        const char* message;
        bool retryable;
    } cases[] = {
        {"contract-missing.exe", "install-contract", "安装包内嵌文件合同无效。", false},
        {"contract-oversized.exe", "install-contract", "安装包内嵌文件合同无效。", false},
        {"contract-test-product.exe", "install-contract", "签名包内嵌产品与发布者不匹配。", false},
        {"contract-other-publisher.exe", "install-contract", "签名包内嵌产品与发布者不匹配。",
         false},
        {"signed-by-other-publisher.exe", "publisher-mismatch",
         "代码签名有效，但发布者身份不匹配。", false},
        {"unsigned.exe", "signature-invalid", "安装程序代码签名或系统信任链验证失败。", false},
        {"no-such-program.exe", "signature-read", "无法锁定签名维护程序。", true},
    };
    // In this table only the file that does not exist is retryable. Its message differs from the
    // one signerFingerprint gives for a busy file under the same signature-read code.
    for (const auto& item : cases) {
        SCOPED_TRACE(item.fixture);
        expectFailure(raisedBy([&] {
                          readSignedContract(signedFixture(item.fixture), fixtureIdentity(),
                                             testRoots());
                      }),
                      item.code, item.message, item.retryable);
    }
    // The program itself is good, so the configured identity is the only fault.
    ProductIdentity unconfigured = fixtureIdentity();
    unconfigured.publisherFingerprint = "not a fingerprint";
    expectFailure(raisedBy([&] {
                      readSignedContract(signedFixture("signed-good.exe"), unconfigured,
                                         testRoots());
                  }),
                  "publisher-unconfigured", "发布者信任身份尚未配置，拒绝执行。");
}

}  // namespace
}  // namespace installer
