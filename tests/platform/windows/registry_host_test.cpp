/*
 * Writes keys and values with plain Win32 calls and reads them back through RegistryKey, so the
 * reader is tested against data it did not store itself. The fixture makes one key under the
 * current user, and the tests fill it through key_ and open it again by path_. The process id in
 * the name keeps test processes running at the same time apart. The set of kept keys is shared
 * beyond any one RegistryKey, so it has to be cleared before the next test.
 */
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/registry.h"

// The registry read through the system: values of every kind the program reads, names without
// regard to case, subkeys in the registry's order, the 32-bit view, and the kept keys. The keys
// are written here with the system's own calls under a key of this run, deleted afterwards.
namespace installer::platform {
namespace {

class RegistryHost : public ::testing::Test {
  protected:
    void SetUp() override {
        path_ = L"Software\\vantrell-tests-" + std::to_wstring(GetCurrentProcessId());
        ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, path_.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS,
                                  nullptr, &key_, nullptr),
                  ERROR_SUCCESS);
    }
    void TearDown() override {
        // Lifts the limit even when a test stopped at a failed ASSERT before lifting it itself;
        // otherwise later tests could not open their keys.
        keepOnlyRegistryKeys({});
        // key_ stays null when SetUp could not create the key. Closing comes before deleting
        // because Windows keeps a deleted key until its last handle is closed.
        if (key_ != nullptr) {
            RegCloseKey(key_);
        }
        RegDeleteTreeW(HKEY_CURRENT_USER, path_.c_str());
    }

    void set(const std::wstring& name, DWORD type, const void* data, std::size_t size) {
        ASSERT_EQ(RegSetValueExW(key_, name.c_str(), 0, type, static_cast<const BYTE*>(data),
                                 static_cast<DWORD>(size)),
                  ERROR_SUCCESS);
    }
    // The registry takes a size in bytes, and stored text should include its ending NUL: "default"
    // has 7 characters, so (7 + 1) * 2 = 16 bytes are written.
    void setText(const std::wstring& name, DWORD type, const std::wstring& text) {
        set(name, type, text.c_str(), (text.size() + 1) * sizeof(wchar_t));
    }
    // A relative path with several parts creates each missing level, so "Kept\One\Two" makes three
    // keys in one call. The handle is closed at once because the tests need only the key to exist.
    void makeSubkey(const std::wstring& relative) {
        HKEY subkey = nullptr;
        ASSERT_EQ(RegCreateKeyExW(key_, relative.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                                  &subkey, nullptr),
                  ERROR_SUCCESS);
        RegCloseKey(subkey);
    }

    std::wstring path_;
    HKEY key_ = nullptr;
};

TEST_F(RegistryHost, ReadsStringsAndDwordsAsStored) {
    setText(L"Name", REG_SZ, L"Vantrell企业版");
    setText(L"Location", REG_EXPAND_SZ, L"%ProgramFiles%\\Vantrell");
    const std::uint32_t build = 19045;
    set(L"Build", REG_DWORD, &build, sizeof build);
    const BYTE blob[] = {1, 2, 3, 4};
    set(L"Blob", REG_BINARY, blob, sizeof blob);
    set(L"Cut", REG_SZ, L"a\0b", 4 * sizeof(wchar_t));
    setText(L"", REG_SZ, L"default");

    const auto key = RegistryKey::open(RegistryRoot::CurrentUser, path_);
    ASSERT_TRUE(key);
    EXPECT_EQ(key->readString(L"name")->text, L"Vantrell企业版");  // names without case
    EXPECT_FALSE(key->readString(L"Name")->expandable);
    const auto location = key->readString(L"Location");
    ASSERT_TRUE(location);
    EXPECT_EQ(location->text, L"%ProgramFiles%\\Vantrell");  // never expanded here
    EXPECT_TRUE(location->expandable);
    // Four characters were stored: a, NUL, b and NUL. The stored size alone would therefore give
    // back more than the text.
    EXPECT_EQ(key->readString(L"Cut")->text, L"a");  // up to the first NUL
    EXPECT_EQ(key->readString(L"")->text, L"default");
    EXPECT_EQ(key->readDword(L"BUILD"), 19045u);
    // A value of another type gives nothing instead of being converted: the number 19045 is not
    // turned into text, and the four bytes of Blob are not read as a number.
    EXPECT_FALSE(key->readDword(L"Name"));
    EXPECT_FALSE(key->readString(L"Build"));
    EXPECT_FALSE(key->readString(L"Blob"));
    EXPECT_FALSE(key->readDword(L"Blob"));
    EXPECT_FALSE(key->readString(L"Missing"));
}

TEST_F(RegistryHost, OpensKeysWithoutRegardToCaseAndListsSubkeysInOrder) {
    // Created as b, A, c, but expected back as A, b, c, so creation order cannot pass. "c\deeper"
    // also makes c, and the listing below must show only that direct child.
    for (const wchar_t* name : {L"b", L"A", L"c\\deeper"}) {
        makeSubkey(name);
    }
    std::wstring upper = path_;
    for (wchar_t& c : upper) {
        c = static_cast<wchar_t>(towupper(c));
    }
    const auto key = RegistryKey::open(RegistryRoot::CurrentUser, upper);
    ASSERT_TRUE(key);
    EXPECT_EQ(key->subkeyNames(), (std::vector<std::wstring>{L"A", L"b", L"c"}));
    EXPECT_TRUE(key->openSubkey(L"C\\Deeper"));
    EXPECT_FALSE(key->openSubkey(L"d"));
    EXPECT_FALSE(RegistryKey::open(RegistryRoot::CurrentUser, path_ + L"\\missing"));
    EXPECT_TRUE(RegistryKey::open(RegistryRoot::LocalMachine, L""));  // the root itself
}

TEST_F(RegistryHost, TheThirtyTwoBitViewOfSoftwareIsWow6432Node) {
    const std::wstring name = L"vantrell-tests-" + std::to_wstring(GetCurrentProcessId());
    const std::wstring redirected = L"Software\\Wow6432Node\\" + name;
    HKEY key = nullptr;
    // KEY_WOW64_64KEY makes the path be taken literally, so the key really lands under
    // Wow6432Node. Writing to the machine's hive needs rights an ordinary user lacks, hence the
    // skip.
    if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, redirected.c_str(), 0, nullptr, 0,
                        KEY_ALL_ACCESS | KEY_WOW64_64KEY, nullptr, &key,
                        nullptr) != ERROR_SUCCESS) {
        GTEST_SKIP() << "this user may not write the machine's registry";
    }
    RegSetValueExW(key, L"View", 0, REG_SZ, reinterpret_cast<const BYTE*>(L"32"),
                   3 * sizeof(wchar_t));
    RegCloseKey(key);
    // The same path is opened in both views: the 32-bit one is redirected to the key just written,
    // while the 64-bit one looks directly under Software and must find nothing.
    const auto in32 = RegistryKey::open(RegistryRoot::LocalMachine, L"Software\\" + name,
                                        RegistryView::Registry32);
    const auto in64 = RegistryKey::open(RegistryRoot::LocalMachine, L"Software\\" + name,
                                        RegistryView::Registry64);
    const auto text = in32 ? in32->readString(L"View") : std::nullopt;
    // The text is read before the key goes, and the key goes before the first ASSERT, so a failure
    // leaves nothing behind in the machine's registry.
    RegDeleteTreeW(HKEY_LOCAL_MACHINE, redirected.c_str());
    ASSERT_TRUE(text);
    EXPECT_EQ(text->text, L"32");
    EXPECT_FALSE(in64);
}

TEST_F(RegistryHost, OnlyTheKeptKeysTheirAncestorsAndTheirLevelsBelowOpen) {
    for (const wchar_t* name : {L"Kept\\One\\Two", L"Other"}) {
        makeSubkey(name);
    }
    // The 1 is how many levels below the kept key still open: Kept is level 0, One is level 1, and
    // Two at level 2 is refused. The key is named in lower case here though it was created as
    // Kept, so matching ignores case.
    keepOnlyRegistryKeys({{RegistryRoot::CurrentUser, path_ + L"\\kept", 1}});
    const auto open = [&](const std::wstring& relative) {
        return RegistryKey::open(RegistryRoot::CurrentUser,
                                 relative.empty() ? path_ : path_ + L"\\" + relative)
            .has_value();
    };
    EXPECT_TRUE(open(L""));  // above the kept key
    EXPECT_TRUE(open(L"Kept"));
    EXPECT_TRUE(open(L"Kept\\One"));
    EXPECT_FALSE(open(L"Kept\\One\\Two"));
    EXPECT_FALSE(open(L"Other"));
    EXPECT_FALSE(RegistryKey::open(RegistryRoot::LocalMachine, path_));
    const auto parent = RegistryKey::open(RegistryRoot::CurrentUser, path_);
    ASSERT_TRUE(parent);
    // The limit also holds through a key that is already open: Other is missing from the listing
    // and cannot be opened as a subkey. The name comes back with its stored capital.
    EXPECT_EQ(parent->subkeyNames(), std::vector<std::wstring>{L"Kept"});
    EXPECT_FALSE(parent->openSubkey(L"Other"));

    // An empty list means no limit, not that nothing may open.
    keepOnlyRegistryKeys({});
    EXPECT_TRUE(open(L"Other"));
}

}  // namespace
}  // namespace installer::platform
