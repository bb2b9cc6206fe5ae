// Reading registry files in one streaming pass that keeps only the keys the program reads.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "platform/linux/registry_file.h"
#include "platform/registry.h"
#include "support/wine_prefix_fixture.h"

namespace installer::platform {
namespace {

namespace fs = std::filesystem;
using linux_host::RegistryFile;

// Registry text with the file's own escaping, where a doubled backslash separates two levels.
// Beside the keys to be kept stand near misses: Fonts one level below a key, Deeper two levels
// below Uninstall, and Old32 in the 32-bit branch.
constexpr const char* kSections = R"reg(
[Software\\Microsoft\\Windows NT\\CurrentVersion] 1
"CurrentBuildNumber"="19045"
[Software\\Microsoft\\Windows NT\\CurrentVersion\\Fonts] 1
"Arial"="arial.ttf"
[Software\\Microsoft\\Windows\\CurrentVersion] 1
"ProgramFilesDir"="C:\\Program Files"
[Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\kestrin-vantrell-1] 1
"InstallLocation"="C:\\Apps\\V"
[Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\kestrin-vantrell-1\\Deeper] 1
"x"="y"
[Software\\Wow6432Node\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Old32] 1
"InstallLocation"="C:\\Old"
[Software\\Classes\\CLSID\\{0}] 1
@="module.dll"
[Software\\Vendor] 1
"Bits"="64"
)reg";

class RegistryKeptKeys : public ::testing::Test {
  protected:
    // The declaration outlives the fixture object. Left in place, it would hide keys from the
    // tests that run afterwards in this process.
    void TearDown() override { keepOnlyRegistryKeys({}); }

    static std::optional<RegistryKey> machine(std::wstring_view path,
                                              RegistryView view = RegistryView::Registry64) {
        return RegistryKey::open(RegistryRoot::LocalMachine, path, view);
    }

    // A new prefix for each test, as the framework constructs the fixture anew every time.
    test_support::WinePrefixFixture prefix;
};

TEST_F(RegistryKeptKeys, OnlyTheDeclaredKeysTheirAncestorsAndTheirLevelsBelowOpen) {
    prefix.writeSystemRegistry(kSections);
    // Four backslashes in this literal are two in the file and one separator in the parsed path.
    prefix.writeUserRegistry(
        "[Software\\\\kestrin-vantrell\\\\Installer] 1\n\"UpdateLocation\"=\"D:\\\\V\"\n"
        "[Software\\\\Other\\\\Installer] 1\n\"UpdateLocation\"=\"E:\\\\X\"\n");
    // Shows that the key exists, so that its absence below is due to the declaration. It also
    // makes the file be read once before the declaration, which must take effect all the same.
    ASSERT_TRUE(machine(L"Software\\Vendor")) << "every key is kept until keys are declared";

    // The number says how many levels below the key are kept too: 0 is the key alone, 1 adds its
    // direct subkeys. The second path is in lower case because declared paths match without regard
    // to case.
    keepOnlyRegistryKeys({
        {RegistryRoot::LocalMachine, L"Software\\Microsoft\\Windows NT\\CurrentVersion", 0},
        {RegistryRoot::LocalMachine, L"software\\microsoft\\windows\\currentversion\\uninstall", 1},
        {RegistryRoot::CurrentUser, L"Software\\kestrin-vantrell\\Installer", 0},
    });
    struct Row {
        const wchar_t* path;
        RegistryView view;
        bool opens;
    };
    // Deeper is two levels below Uninstall, where one is kept. Old32 opens in the 32-bit view
    // although no declaration names Wow6432Node: declaring a key covers both views of it.
    const Row rows[] = {
        {L"Software\\Microsoft\\Windows NT\\CurrentVersion", RegistryView::Registry64, true},
        {L"Software\\Microsoft", RegistryView::Registry64, true},  // above a kept key
        {L"Software\\Microsoft\\Windows NT\\CurrentVersion\\Fonts", RegistryView::Registry64,
         false},
        {L"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\kestrin-vantrell-1",
         RegistryView::Registry64, true},
        {L"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\kestrin-vantrell-1\\Deeper",
         RegistryView::Registry64, false},
        {L"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Old32",
         RegistryView::Registry32, true},
        {L"Software\\Classes\\CLSID\\{0}", RegistryView::Registry64, false},
        {L"Software\\Vendor", RegistryView::Registry64, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.path, row.path + std::wcslen(row.path)));
        EXPECT_EQ(machine(row.path, row.view).has_value(), row.opens);
    }
    // A kept key must hold its values as well, not merely open.
    EXPECT_EQ(machine(L"Software\\Microsoft\\Windows NT\\CurrentVersion")
                  ->readString(L"CurrentBuildNumber")
                  ->text,
              L"19045");
    // Old32 belongs to the 32-bit branch and must not show up in the 64-bit list.
    EXPECT_EQ(machine(L"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall")->subkeyNames(),
              std::vector<std::wstring>{L"kestrin-vantrell-1"});
    const auto user =
        RegistryKey::open(RegistryRoot::CurrentUser, L"Software\\kestrin-vantrell\\Installer");
    ASSERT_TRUE(user);
    EXPECT_EQ(user->readString(L"UpdateLocation")->text, L"D:\\V");
    EXPECT_FALSE(RegistryKey::open(RegistryRoot::CurrentUser, L"Software\\Other\\Installer"));

    // An empty list lifts the restriction instead of keeping nothing. Vendor was left out a moment
    // ago, so a parse made under the old declaration must not answer here.
    keepOnlyRegistryKeys({});
    EXPECT_TRUE(machine(L"Software\\Vendor")) << "no keys declared: every key again";
}

// Streaming the file a piece at a time gives the parse of the whole text: lines and hex values
// continued across the pieces' boundaries, CR LF line ends, a last line without a line end.
TEST_F(RegistryKeptKeys, LoadingAPieceAtATimeParsesAsTheWholeText) {
    std::string text = "WINE REGISTRY Version 2\r\n#arch=win64\r\n";
    // Adds keys until the text passes 3 MiB + 4096 = 3149824 bytes, which spreads the piece
    // boundaries over different kinds of lines.
    for (int key = 0; text.size() < 3 * (1u << 20) + 4096; ++key) {
        text += "[Software\\\\Many\\\\K" + std::to_string(key) + "] 1\r\n\"Hex\"=hex:";
        // Key 7 gets forty bytes 07, with a continuation after the 20th and the 40th. The closing
        // ff is therefore on a line of its own and makes 41 bytes.
        for (int byte = 0; byte < 40; ++byte) {
            text += "0" + std::to_string(key % 10) + (byte % 20 == 19 ? ",\\\r\n  " : ",");
        }
        text += "ff\r\n\"Name\"=\"value " + std::to_string(key) + "\"\r\n";
    }
    text += "[Last] 1\n\"End\"=\"no line end\"";
    const fs::path file = prefix.prefix() / "streamed.reg";
    std::ofstream(file, std::ios::binary) << text;

    const auto whole = RegistryFile::parse(text);
    const auto streamed = RegistryFile::load(file);
    ASSERT_TRUE(whole);
    ASSERT_TRUE(streamed);
    const auto& keys = whole->findKey(L"Software\\Many")->subkeys;
    // The loop below visits only the keys of the whole parse, so equal counts are what rules out
    // extra keys in the streamed one.
    ASSERT_EQ(streamed->findKey(L"Software\\Many")->subkeys.size(), keys.size());
    for (const auto& [name, key] : keys) {
        const auto* other = streamed->findKey(L"Software\\Many\\" + name);
        ASSERT_NE(other, nullptr);
        EXPECT_EQ(other->findValue(L"Hex")->data, key->findValue(L"Hex")->data);
        EXPECT_EQ(other->findValue(L"Name")->data, key->findValue(L"Name")->data);
        // A fixed number, because two parses that lose the same bytes would still equal each
        // other.
        EXPECT_EQ(other->findValue(L"Hex")->data.size(), 41u);
    }
    ASSERT_NE(streamed->findKey(L"Last"), nullptr);
    EXPECT_NE(streamed->findKey(L"Last")->findValue(L"End"), nullptr);
}

// A parse is reused only while the file is the same one: a file replaced by a rename (as Wine
// saves it) or rewritten in place is read again.
TEST_F(RegistryKeptKeys, AChangedFileIsReadAgain) {
    prefix.writeSystemRegistry("[Software\\\\Vendor] 1\n\"Bits\"=\"64\"\n");
    EXPECT_EQ(machine(L"Software\\Vendor")->readString(L"Bits")->text, L"64");
    prefix.writeSystemRegistry("[Software\\\\Vendor] 1\n\"Bits\"=\"32\"\n");  // same size
    EXPECT_EQ(machine(L"Software\\Vendor")->readString(L"Bits")->text, L"32");
    // Written beside the old file and renamed over it, so the path now leads to another file. It
    // bypasses the fixture's writer and carries its own version line.
    const fs::path replacement = prefix.prefix() / "system.reg.new";
    std::ofstream(replacement, std::ios::binary)
        << "WINE REGISTRY Version 2\n[Software\\\\Vendor] 1\n\"Bits\"=\"16\"\n";
    fs::rename(replacement, prefix.prefix() / "system.reg");
    EXPECT_EQ(machine(L"Software\\Vendor")->readString(L"Bits")->text, L"16");
}

// A key path deeper than Windows allows neither crashes nor is kept, however deep.
TEST_F(RegistryKeptKeys, AMillionLevelKeyIsSkippedWithoutACrash) {
    std::string text = "WINE REGISTRY Version 2\n[";
    // Each level takes three characters, so the header is a single line of about three million.
    // The load must still succeed: only this key is dropped, not the file.
    for (int level = 0; level < 1000000; ++level) {
        text += "k\\\\";
    }
    text += "k] 1\n\"x\"=\"y\"\n[Software\\\\Vendor] 1\n\"Bits\"=\"64\"\n";
    const fs::path file = prefix.prefix() / "deep.reg";
    std::ofstream(file, std::ios::binary) << text;
    const auto parsed = RegistryFile::load(file);
    ASSERT_TRUE(parsed);
    // Not even the first level is left behind: the path is dropped whole, not cut at the permitted
    // depth.
    EXPECT_EQ(parsed->findKey(L"k"), nullptr);
    EXPECT_NE(parsed->findKey(L"Software\\Vendor"), nullptr);
}

}  // namespace
}  // namespace installer::platform
