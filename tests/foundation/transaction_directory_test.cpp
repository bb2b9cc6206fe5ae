/*
 * Checks that the transaction directory lies beside the install directory and is named by a prefix
 * and a hash of the directory's identity. The expected name is rebuilt from directoryIdentity and
 * sha256Hex, so all three functions must agree. Each test makes its own Wine prefix, whose drive
 * C: gives the identity its "c:" start.
 */
#include "foundation/transaction_directory.h"

#include <gtest/gtest.h>

#include <string>

#include "foundation/install_directory_lock.h"
#include "foundation/sha256.h"
#include "support/wine_prefix_fixture.h"

namespace installer {
namespace {

TEST(TransactionDirectoryTest, IsASiblingNamedByTheDirectoryIdentity) {
    test_support::WinePrefixFixture prefix;
    const std::filesystem::path installDirectory = prefix.driveC() / "Apps" / "Vantrell企业版";
    const std::filesystem::path transaction =
        transactionDirectory(installDirectory, "kestrin-vantrell");

    EXPECT_EQ(transaction.parent_path(), prefix.driveC() / "Apps");
    // ASCII letters fold to lower case while 企业版 stays as it is.
    const std::string identity = directoryIdentity(installDirectory);
    EXPECT_EQ(identity, "c:\\apps\\vantrell企业版");
    EXPECT_EQ(transaction.filename().string(),
              ".kestrin-vantrell-" + sha256Hex(identity).substr(0, 24) + ".transaction");
}

TEST(TransactionDirectoryTest, EverySpellingOfOneDirectoryGivesOneTransaction) {
    test_support::WinePrefixFixture prefix;
    const std::filesystem::path plain = prefix.driveC() / "Apps" / "Vantrell";
    const std::filesystem::path other = prefix.driveC() / "Apps" / "Other";
    EXPECT_EQ(transactionDirectory(plain, "p").filename(),
              transactionDirectory(prefix.driveC() / "Apps" / "VANTRELL", "p").filename());
    // A shared name would let two installs use one transaction directory.
    EXPECT_NE(transactionDirectory(plain, "p").filename(),
              transactionDirectory(other, "p").filename());
    EXPECT_NE(transactionDirectory(plain, "p").filename(),
              transactionDirectory(plain, "q").filename());
}

}  // namespace
}  // namespace installer
