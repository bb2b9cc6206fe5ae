#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <fstream>
#include <string>

#include "foundation/install_directory_lock.h"
#include "foundation/sha256.h"
#include "foundation/transaction_directory.h"
#include "install/instance_discovery.h"
#include "support/wine_prefix_fixture.h"

namespace installer {
namespace {

using test_support::WinePrefixFixture;

// Uninstall entries in a throwaway prefix registry, each pointing at a tree under C:\Apps.
class InstanceDiscovery : public ::testing::Test {
  protected:
    // The directory C:\Apps\<name>, with the maintenance program and install record when whole.
    std::filesystem::path install(const std::string& name, bool whole) {
        const auto directory = prefix_.driveC() / "Apps" / name;
        std::filesystem::create_directories(directory);
        if (whole) {
            std::ofstream(directory / "installer-maintenance.exe") << "MZ";
            std::ofstream(directory / ".kestrin-vantrell-install.json") << "{}";
        }
        return directory;
    }
    std::string keyFor(const std::filesystem::path& directory) {
        return "kestrin-vantrell-" + sha256Hex(directoryIdentity(directory)).substr(0, 24);
    }
    void entry(const std::string& key, const std::string& locationValue) {
        system_ += "[Software\\\\Microsoft\\\\Windows\\\\CurrentVersion\\\\Uninstall\\\\" + key +
                   "] 1700000000\n\"InstallLocation\"=" + locationValue + "\n\n";
    }
    std::vector<std::wstring> discover() {
        prefix_.writeSystemRegistry(system_);
        return discoverInstances("kestrin-vantrell");
    }

    WinePrefixFixture prefix_;
    std::string system_ = std::string(WinePrefixFixture::kWindows10) + "\n";
};

TEST_F(InstanceDiscovery, NoUninstallKeyGivesAnEmptyList) {
    EXPECT_TRUE(discover().empty());
}

TEST_F(InstanceDiscovery, KeepsWholeInstallationsAndSkipsBadEntries) {
    entry(keyFor(install("Alpha", true)), "\"C:\\\\Apps\\\\Alpha\"");
    entry(keyFor(install("Beta", true)), "\"C:\\\\Apps\\\\Beta\"");
    // Copied from another directory: the key's digest names Alpha.
    install("Copy", true);
    entry("kestrin-vantrell-" + std::string(24, '0'), "\"C:\\\\Apps\\\\Copy\"");
    // The maintenance program alone, no record and no recovery directory.
    const auto partial = install("Partial", false);
    std::ofstream(partial / "installer-maintenance.exe") << "MZ";
    entry(keyFor(partial), "\"C:\\\\Apps\\\\Partial\"");
    // An expandable string is not a plain location.
    entry(keyFor(install("Expand", true)), "str(2):\"C:\\\\Apps\\\\Expand\"");
    // A location reached through a link.
    std::filesystem::create_directory_symlink(install("Target", true),
                                              prefix_.driveC() / "Apps" / "Linked");
    entry(keyFor(prefix_.driveC() / "Apps" / "Linked"), "\"C:\\\\Apps\\\\Linked\"");
    // A relative location and another product's key.
    entry(keyFor(install("Relative", true)), "\"Apps\\\\Relative\"");
    entry("kestrin-vantrell-x-" + sha256Hex("x").substr(0, 22), "\"C:\\\\Apps\\\\Alpha\"");

    EXPECT_EQ(discover(), (std::vector<std::wstring>{L"C:\\Apps\\Alpha", L"C:\\Apps\\Beta"}));
}

// A planted entry naming a place another user can change (theirs, or below a directory others
// may write) is never offered, even as the only one; a whole installation beside it still is.
TEST_F(InstanceDiscovery, SkipsInstallationsAnotherUserCanChange) {
    entry(keyFor(install("Mine", true)), "\"C:\\\\Apps\\\\Mine\"");
    const auto open = install("Open", false);
    std::filesystem::permissions(open, std::filesystem::perms::all);
    entry(keyFor(install("Open/Planted", true)), "\"C:\\\\Apps\\\\Open\\\\Planted\"");
    const auto shared = install("Shared", true);
    std::filesystem::permissions(shared, std::filesystem::perms(0775));
    entry(keyFor(shared), "\"C:\\\\Apps\\\\Shared\"");
    EXPECT_EQ(discover(), (std::vector<std::wstring>{L"C:\\Apps\\Mine"}));

    std::filesystem::permissions(prefix_.driveC() / "Apps", std::filesystem::perms(0777));
    EXPECT_TRUE(discover().empty()) << "every entry lies below a directory others may write";
}

TEST_F(InstanceDiscovery, InterruptedInstallationCountsWhenItsRecoveryDirectoryIsProtected) {
    // Protected: owned by root or by the user running the installer (the prefix's owner).
    const auto interrupted = install("Interrupted", false);
    const auto transaction = transactionDirectory(interrupted, "kestrin-vantrell");
    std::filesystem::create_directory(transaction);
    std::filesystem::permissions(transaction, std::filesystem::perms(0755));
    entry(keyFor(interrupted), "\"C:\\\\Apps\\\\Interrupted\"");
    EXPECT_EQ(discover(), (std::vector<std::wstring>{L"C:\\Apps\\Interrupted"}));

    std::filesystem::permissions(transaction, std::filesystem::perms(0777));
    EXPECT_TRUE(discover().empty());
}

TEST_F(InstanceDiscovery, ExaminesABoundedNumberOfEntriesNamedLikeTheProducts) {
    // Entries named like the product's but copied from elsewhere, sorted before the real one:
    // only the first 64 are examined, so thousands cost no more than 64.
    const auto real = install("Real", true);
    ASSERT_GT(keyFor(real), "kestrin-vantrell-" + std::string(22, '0') + "99");
    for (const std::size_t copies : {63u, 64u}) {
        SCOPED_TRACE(copies);
        system_ = std::string(WinePrefixFixture::kWindows10) + "\n";
        for (std::size_t index = 0; index < copies; ++index) {
            const std::string number = std::to_string(100 + index).substr(1);
            entry("kestrin-vantrell-" + std::string(22, '0') + number, "\"C:\\\\Apps\\\\Real\"");
        }
        entry(keyFor(real), "\"C:\\\\Apps\\\\Real\"");
        EXPECT_EQ(discover().size(), copies < 64 ? 1u : 0u);
    }
}

TEST_F(InstanceDiscovery, UpdateLocationInAnotherCaseComesFirst) {
    const auto alpha = install("Alpha", true);
    const auto beta = install("Beta", true);
    const auto gamma = install("Gamma", true);
    entry(keyFor(alpha), "\"C:\\\\Apps\\\\Alpha\"");
    entry(keyFor(beta), "\"C:\\\\Apps\\\\Beta\"");
    entry(keyFor(gamma), "\"C:\\\\Apps\\\\Gamma\"");
    const auto order = discover();
    ASSERT_EQ(order.size(), 3u);
    // The last one found, named in another case ("c:\\apps\\gamma" for "C:\\Apps\\Gamma").
    std::string lastName;
    for (const wchar_t c : order[2].substr(order[2].rfind(L'\\') + 1)) {
        lastName += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    prefix_.writeUserRegistry(
        "[Software\\\\kestrin-vantrell\\\\Installer] 1700000000\n"
        "\"UpdateLocation\"=\"c:\\\\apps\\\\" +
        lastName + "\"\n");
    auto expected = order;
    std::rotate(expected.begin(), expected.begin() + 2, expected.end());
    EXPECT_EQ(discover(), expected);
}

}  // namespace
}  // namespace installer
