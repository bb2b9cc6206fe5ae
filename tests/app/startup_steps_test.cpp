// The install location start-up offers when the default one is already taken.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "app/startup_steps.h"
#include "support/wine_prefix_fixture.h"

namespace installer {
namespace {

namespace fs = std::filesystem;
using test_support::WinePrefixFixture;

// All three calls use the same prefix and identity, so the answer can change only with the state
// of the directory on disk.
TEST(DecideInstallLocation, MovesPastADefaultDirectoryHoldingForeignFiles) {
    WinePrefixFixture prefix;
    prefix.writeSystemRegistry(WinePrefixFixture::kWindows10);
    // Being called at all is the failure here. The returned -1 just satisfies the callback's
    // signature.
    const InstanceChooser neverAsked = [](const std::vector<std::wstring>&) {
        ADD_FAILURE() << "no instance is installed, nothing to ask";
        return -1;
    };
    const ProductIdentity identity{"kestrin-vantrell", std::string(64, '0'), {}};

    EXPECT_EQ(decideInstallLocation(identity, neverAsked), L"C:\\Program Files\\Vantrell企业版")
        << "absent default";

    const fs::path taken = prefix.driveC() / "Program Files" / u8"Vantrell企业版";
    fs::create_directories(taken);
    EXPECT_EQ(decideInstallLocation(identity, neverAsked), L"C:\\Program Files\\Vantrell企业版")
        << "empty default";

    // The temporary stream is destroyed at the end of this statement, so the file is closed and on
    // disk before the next call inspects the directory.
    std::ofstream(taken / "notes.txt") << "someone else's file";
    EXPECT_EQ(decideInstallLocation(identity, neverAsked),
              L"C:\\Program Files\\Vantrell企业版 (2)");
}

}  // namespace
}  // namespace installer
