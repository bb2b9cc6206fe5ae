/*
 * Lays out directories, files and links under drive C: of a Wine prefix and checks which location
 * resolveInstallLocation picks: the one asked for, or a sibling numbered from " (2)" on. The
 * obstacles are made at native paths while the question is put in Windows spelling, so both have
 * to lead to the same place. Within a test the obstacles pile up and the answer moves on with
 * them, so the order of the statements matters.
 */
#include "preflight/install_location_resolution.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "foundation/transaction_directory.h"
#include "support/wine_prefix_fixture.h"

namespace installer {
namespace {

namespace fs = std::filesystem;

constexpr const char* kProduct = "kestrin-vantrell";
const std::wstring kLocation = L"C:\\Apps\\Vantrell企业版";

void writeFile(const fs::path& path, const std::string& bytes = "x") {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
}

class InstallLocationResolutionTest : public ::testing::Test {
  protected:
    // The native directory of "C:\Apps\Vantrell企业版" followed by `suffix` (" (2)").
    fs::path candidate(const std::string& suffix = "") {
        return prefix.driveC() / "Apps" / ("Vantrell企业版" + suffix);
    }
    // A single file that belongs to no installation is enough to make the directory foreign.
    void makeForeign(const std::string& suffix = "") {
        writeFile(candidate(suffix) / "someone-else.txt");
    }
    // The record is just {}, which readInstallRecord would refuse, so recognition here rests on
    // the two files being present and not on what the record says.
    void makeInstallation(const std::string& suffix = "") {
        writeFile(candidate(suffix) / ".kestrin-vantrell-install.json", "{}");
        writeFile(candidate(suffix) / "installer-maintenance.exe");
    }
    // sameAsCurrent says that the location is the one whose run has just failed; an installation
    // found there is then not offered again.
    std::wstring resolve(const std::wstring& location, bool sameAsCurrent = false) {
        return resolveInstallLocation(location, kProduct, sameAsCurrent);
    }

    test_support::WinePrefixFixture prefix;
};

TEST_F(InstallLocationResolutionTest, KeepsAnAbsentOrEmptyLocationInItsNormalForm) {
    EXPECT_EQ(resolve(kLocation), kLocation);
    EXPECT_EQ(resolve(L"C:\\Apps\\Vantrell企业版\\"), kLocation);
    // The x directory does not exist: the dots and the doubled separator are folded in the text,
    // without asking the disk.
    EXPECT_EQ(resolve(L"C:\\Apps\\.\\x\\..\\\\Vantrell企业版"), kLocation);
    fs::create_directories(candidate());
    EXPECT_EQ(resolve(kLocation), kLocation);
}

TEST_F(InstallLocationResolutionTest, StepsPastForeignContentToTheNextUsableName) {
    makeForeign();
    EXPECT_EQ(resolve(kLocation), kLocation + L" (2)");
    // The number is added to the normal form, so it follows the name and not the trailing slash.
    EXPECT_EQ(resolve(L"C:/Apps/Vantrell企业版/"), kLocation + L" (2)");

    makeForeign(" (2)");
    EXPECT_EQ(resolve(kLocation), kLocation + L" (3)");

    // A plain file in the way is foreign content too.
    writeFile(candidate(" (3)"));
    // Number 4 exists but is empty, which makes it as usable as an absent one.
    fs::create_directories(candidate(" (4)"));
    EXPECT_EQ(resolve(kLocation), kLocation + L" (4)");
}

TEST_F(InstallLocationResolutionTest, ResumesWhereATransactionDirectoryExists) {
    makeForeign();
    makeForeign(" (2)");
    // Both directories hold foreign files; the transaction directory alone makes (2) acceptable
    // again.
    fs::create_directories(transactionDirectory(candidate(" (2)"), kProduct));
    EXPECT_EQ(resolve(kLocation), kLocation + L" (2)");
}

TEST_F(InstallLocationResolutionTest, ProductInstallationIsKeptUnlessItJustFailed) {
    makeInstallation();
    EXPECT_EQ(resolve(kLocation, false), kLocation);
    EXPECT_EQ(resolve(kLocation, true), kLocation + L" (2)");

    // Beyond the first candidate an installation is taken even when the current one failed.
    makeForeign(" (2)");
    makeInstallation(" (3)");
    EXPECT_EQ(resolve(kLocation, true), kLocation + L" (3)");

    // Without the maintenance program it is not recognised as one.
    fs::remove(candidate(" (3)") / "installer-maintenance.exe");
    EXPECT_EQ(resolve(kLocation, true), kLocation + L" (4)");
}

TEST_F(InstallLocationResolutionTest, LinkedRecordIsLeftForThePreflightToRefuse) {
    writeFile(prefix.driveC() / "real.json", "{}");
    fs::create_directories(candidate());
    fs::create_symlink(prefix.driveC() / "real.json",
                       candidate() / ".kestrin-vantrell-install.json");
    // The linked record ends the search at the first candidate even with sameAsCurrent set, so
    // there is no step to " (2)".
    EXPECT_EQ(resolve(kLocation, true), kLocation);
}

TEST_F(InstallLocationResolutionTest, LinksInTheWay) {
    // The location itself behind a link: left unchanged, whatever its content.
    makeForeign();
    fs::create_directories(prefix.driveC() / "Real");
    fs::create_directory_symlink(prefix.driveC() / "Real", prefix.driveC() / "Linked");
    writeFile(prefix.driveC() / "Real" / "Vantrell企业版" / "foreign.txt");
    EXPECT_EQ(resolve(L"C:\\Linked\\Vantrell企业版"), L"C:\\Linked\\Vantrell企业版");

    // A later candidate that is a link is skipped.
    fs::create_directory_symlink(prefix.driveC() / "Real", candidate(" (2)"));
    EXPECT_EQ(resolve(kLocation), kLocation + L" (3)");

    // So is one whose transaction directory is a link.
    fs::create_directory_symlink(prefix.driveC() / "Real",
                                 transactionDirectory(candidate(" (3)"), kProduct));
    EXPECT_EQ(resolve(kLocation), kLocation + L" (4)");
}

TEST_F(InstallLocationResolutionTest, GivesUpUnchangedAfterAHundredCandidatesOrWithoutADrive) {
    makeForeign();
    // Together with the plain name this fills one hundred candidates: the bare one and (2) to
    // (100).
    for (int i = 2; i <= 100; ++i) {
        makeForeign(" (" + std::to_string(i) + ")");
    }
    const std::wstring untidy = L"C:\\Apps\\Vantrell企业版\\";
    // Giving up returns the text as it was typed, trailing separator included, whereas a
    // successful search returns the normal form.
    EXPECT_EQ(resolve(untidy), untidy);

    fs::remove_all(candidate(" (100)"));
    // Number 100 still belongs to the search: freed, it is found.
    EXPECT_EQ(resolve(untidy), kLocation + L" (100)");

    EXPECT_EQ(resolve(L"Q:\\Apps\\X"), L"Q:\\Apps\\X");
    EXPECT_EQ(resolve(L"relative\\X"), L"relative\\X");
}

}  // namespace
}  // namespace installer
