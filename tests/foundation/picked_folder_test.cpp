#include "foundation/picked_folder.h"

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/wine_prefix_fixture.h"

namespace installer {
namespace {

namespace fs = std::filesystem;

// D: is a temporary directory of the throwaway prefix holding one folder per case.
class PickedFolderTest : public ::testing::Test {
  protected:
    void SetUp() override {
        driveD = prefix.prefix() / "drive_d";
        fs::create_directories(driveD / "Apps" / "Photos");
        fs::create_directories(driveD / "Empty");
        fs::create_directories(driveD / "Installed");
        std::ofstream(driveD / "Installed" / ".kestrin-vantrell-install.json") << "{}";
        std::ofstream(driveD / "Installed" / "Vantrell.exe") << "x";
        fs::create_directories(driveD / "VANTRELL企业版" / "bin");
        std::ofstream(driveD / "notes.txt") << "text";
        fs::create_directory_symlink(driveD / "Apps", driveD / "Link");
        // P:\proc is a mounted file system. On this host only root mounts into a path, so a
        // mount point is an ordinary (non-empty) directory, not a reparse point.
        prefix.addDrive('p', "/");
        prefix.addDrive('d', driveD);
    }

    test_support::WinePrefixFixture prefix;
    fs::path driveD;
};

TEST_F(PickedFolderTest, ResolvesPickedFoldersIntoInstallLocations) {
    struct Row {
        const wchar_t* picked;
        const wchar_t* expected;
    };
    const std::vector<Row> rows = {
        {L"D:\\", L"D:\\Vantrell企业版"},
        {L"D:", L"D:\\Vantrell企业版"},
        {L"Q:\\", L"Q:\\Vantrell企业版"},
        {L"D:\\Apps", L"D:\\Apps\\Vantrell企业版"},
        {L"D:\\Apps\\\\", L"D:\\Apps\\Vantrell企业版"},
        {L"D:\\Empty", L"D:\\Empty"},
        {L"D:\\Installed", L"D:\\Installed"},
        {L"D:\\New", L"D:\\New"},
        {L"D:\\VANTRELL企业版", L"D:\\VANTRELL企业版"},
        {L"D:\\Apps\\vantrell企业版\\", L"D:\\Apps\\vantrell企业版\\"},
        {L"D:\\Link", L"D:\\Link"},
        {L"P:\\proc", L"P:\\proc\\Vantrell企业版"},
        {L"D:\\notes.txt", L"D:\\notes.txt"},
        {L"Q:\\Apps", L"Q:\\Apps"},
        {L"relative\\folder", L"relative\\folder"},
    };
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const Row& row = rows[i];
        SCOPED_TRACE(i);
        EXPECT_EQ(resolvePickedFolder(row.picked), row.expected);
    }
}

}  // namespace
}  // namespace installer
