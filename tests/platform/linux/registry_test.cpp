/*
 * Exercises the reading of Wine's registry files at two levels. RegistryFile::parse is given text
 * directly to check value forms, escapes, the architecture line and the bounds on size.
 * RegistryKey is opened on a temporary prefix whose system.reg and user.reg the fixture writes, to
 * check views, links, merging and lookup by name. A test writes the file before opening keys, and
 * may write it again, after which newly opened keys show the new content. The helper utf8 turns
 * results into plain text, so that a missing value and an empty one compare differently.
 */
#include "platform/registry.h"

#include <gtest/gtest.h>

#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "platform/linux/registry_file.h"
#include "platform/unicode_text.h"
#include "support/wine_prefix_fixture.h"

namespace installer::platform {
namespace {

using linux_host::RegistryFile;
using test_support::WinePrefixFixture;

// An excerpt of the system.reg of a prefix made by Wine 8's "wineboot -i" and "winecfg -v win10",
// kept byte for byte: a long hex value with continuation lines, a link key, a multi-string
// written as str(7) with "\0" escapes and as hex(7), and a type above 0xffff.
constexpr std::string_view kWineSystemExcerpt = R"reg(WINE REGISTRY Version 2
;; All keys relative to REGISTRY\\Machine

#arch=win64

[Software\\Classes\\Wow6432Node\\AppId] 1797257985
#time=1dd8bd62aecc136
#link
"SymbolicLinkValue"=hex(6):5c,00,52,00,65,00,67,00,69,00,73,00,74,00,72,00,79,\
  00,5c,00,4d,00,61,00,63,00,68,00,69,00,6e,00,65,00,5c,00,53,00,6f,00,66,00,\
  74,00,77,00,61,00,72,00,65,00,5c,00,43,00,6c,00,61,00,73,00,73,00,65,00,73,\
  00,5c,00,41,00,70,00,70,00,49,00,64,00

[Software\\Microsoft\\Cryptography\\OID\\EncodingType 1\\CertDllVerifyRevocation\\DEFAULT] 1797257990
#time=1dd8bd62de68516
"Dll"=str(7):"cryptnet.dll\0"

[Software\\Microsoft\\Windows\\CurrentVersion] 1797257991
#time=1dd8bd62ee9dda0
"CommonFilesDir"="C:\\Program Files\\Common Files"
"CommonFilesDir (x86)"="C:\\Program Files (x86)\\Common Files"
"FirstInstallDateTime"=hex:21,81,7c,23
"ProductId"="12345-oem-0000001-54321"
"ProgramFilesDir"="C:\\Program Files"
"ProgramFilesDir (x86)"="C:\\Program Files (x86)"
"ProgramFilesPath"=str(2):"%ProgramFiles%"
"RegisteredOrganization"=""
"RegisteredOwner"=""

[Software\\Microsoft\\Windows\\CurrentVersion\\App Paths\\iexplore.exe] 1797257990
#time=1dd8bd62e54df7a
@="C:\\Program Files\\Internet Explorer\\iexplore.exe"
"Path"="C:\\Program Files\\Internet Explorer;"

[Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall] 1797257990
#time=1dd8bd62e5af8ec

[Software\\Microsoft\\Windows NT\\CurrentVersion] 1797258075
#time=1dd8bd6610b5eee
"CSDVersion"=""
"CurrentBuild"="18362"
"CurrentBuildNumber"="18362"
"CurrentMajorVersionNumber"=dword:0000000a
"CurrentMinorVersionNumber"=dword:00000000
"CurrentType"="Uniprocessor Free"
"CurrentVersion"="10.0"
"DigitalProductId"=hex:00,00,00,00,00,00,00,00,00,00,00,00,00,00,00,00,00,00,\
  00,00,00,00,00,00,00,00,00,00,00,00,00,00,00,00,00,00,00,00,00,00,00,00,00,\
  00,00,00,00,00,00,00,00,00,00,00,00,00,00,00,00,00,00,00,00,00,00,00,00,00,\
  00,00,00,00,00,00,00,00,00,00,00,00,00,00,00,00,00,00,00,00,00,00,00,00,00,\
  00,00,00,00,00,00,00,00,00,00,00,00,00,00,00,00,00,00,00,00,00,00,00,00,00,\
  00,00,00,00,00,00,00,00,00,00,00,00,00,00,00,00,00,00,00,00,00,00,00,00,00,\
  00,00,00,00,00,00,00,00,00,00,00,00,00,00,00,00,00,00,00,00,00
"InstallDate"=dword:4be5019a
"ProductId"="12345-oem-0000001-54321"
"ProductName"="Microsoft Windows 10"
"RegisteredOrganization"=""
"RegisteredOwner"=""
"SystemRoot"="C:\\windows"

[Software\\Microsoft\\Windows NT\\CurrentVersion\\ProfileList] 1797257991
#time=1dd8bd62ee892ce
"ProfilesDirectory"=str(2):"C:\\users"
"ProgramData"=str(2):"C:\\ProgramData"
"Public"=str(2):"C:\\users\\Public"

[System\\CurrentControlSet\\Enum\\PCI\\VEN_0000&DEV_0000&SUBSYS_00000000&REV_00\\00000000\\Properties\\{60B193CB-5276-4D0F-96FC-F173ABAD3EC6}\\0002] 1797257984
#time=1dd8bd62ad6c85e
@=hex(ffff0009):f0,03,00,00,00,00,00,00

[System\\CurrentControlSet\\Enum\\ROOT\\WINE\\WINEBUS] 1797257991
#time=1dd8bd62eb40c16
"Class"="System"
"ClassGUID"="{4D36E97D-E325-11CE-BFC1-08002BE10318}"
"ConfigFlags"=dword:00000000
"DeviceDesc"="Wine HID bus driver"
"Driver"="{4D36E97D-E325-11CE-BFC1-08002BE10318}\\0000"
"HardwareId"=hex(7):72,00,6f,00,6f,00,74,00,5c,00,77,00,69,00,6e,00,65,00,62,\
  00,75,00,73,00,00,00,00,00,43,00,3a,00,5c,00,77,00,69,00,6e,00,64,00,6f,00,\
  77,00,73,00,5c,00,69,00,6e,00,66,00
"Service"="winebus"
)reg";

// A missing value becomes "(none)" and a present but empty one becomes "", so a comparison tells
// them apart and a failure prints readable text.
std::string utf8(const std::optional<RegistryString>& value) {
    if (!value) {
        return "(none)";
    }
    return utf8FromWide(value->text).value_or("(not UTF-32 text)");
}

// Empty when the key cannot be opened, hence the ASSERT_TRUE in most tests before the result is
// used.
std::optional<RegistryKey> openMachineKey(std::wstring_view path,
                                          RegistryView view = RegistryView::Registry64) {
    return RegistryKey::open(RegistryRoot::LocalMachine, path, view);
}

// Goes through the public interface with text from a real prefix, so parsing, lookup and type
// checks are covered together.
TEST(RegistryTest, ReadsValuesOfARealWinePrefixRegistry) {
    WinePrefixFixture prefix;
    prefix.writeSystemRegistry(kWineSystemExcerpt);

    const auto version = openMachineKey(L"Software\\Microsoft\\Windows NT\\CurrentVersion");
    ASSERT_TRUE(version);
    EXPECT_EQ(utf8(version->readString(L"CurrentBuildNumber")), "18362");
    // The digits after "dword:" are hexadecimal: 0000000a reads as 10.
    EXPECT_EQ(version->readDword(L"CurrentMajorVersionNumber"), 10u);
    // A stored zero is a value and must not be taken for a missing one, which reads as
    // std::nullopt.
    EXPECT_EQ(version->readDword(L"CurrentMinorVersionNumber"), 0u);
    // A value after a hex value with six continuation lines is still read.
    EXPECT_EQ(version->readDword(L"InstallDate"), 0x4be5019au);
    EXPECT_EQ(utf8(version->readString(L"SystemRoot")), "C:\\windows");
    // Stored as an empty string: the result is present and empty, not "(none)".
    EXPECT_EQ(utf8(version->readString(L"CSDVersion")), "");

    // Names compare without regard to case; a value of another type is not a string or dword.
    const auto windows = openMachineKey(L"SOFTWARE\\microsoft\\WINDOWS\\currentversion");
    ASSERT_TRUE(windows);
    // The type decides, not the content: a string is refused by readDword, and a binary value is
    // refused by readString and readDword alike.
    EXPECT_EQ(utf8(windows->readString(L"programfilesdir")), "C:\\Program Files");
    EXPECT_EQ(utf8(windows->readString(L"FirstInstallDateTime")), "(none)");
    EXPECT_EQ(windows->readDword(L"ProgramFilesDir"), std::nullopt);
    EXPECT_EQ(version->readDword(L"DigitalProductId"), std::nullopt);

    // str(2) marks text with variables to expand. The reader reports this in the flag and hands
    // the text back as written, with %ProgramFiles% still in it.
    const auto expandable = windows->readString(L"ProgramFilesPath");
    ASSERT_TRUE(expandable);
    EXPECT_TRUE(expandable->expandable);
    EXPECT_EQ(utf8(expandable), "%ProgramFiles%");
    EXPECT_FALSE(windows->readString(L"ProgramFilesDir")->expandable);

    // A relative path may span several levels, and each is matched without regard to case.
    const auto iexplore = windows->openSubkey(L"App Paths\\IEXPLORE.EXE");
    ASSERT_TRUE(iexplore);
    // The empty name stands for the key's default value, which the file writes as @.
    EXPECT_EQ(utf8(iexplore->readString(L"")),
              "C:\\Program Files\\Internet Explorer\\iexplore.exe");

    const auto winebus = openMachineKey(L"System\\CurrentControlSet\\Enum\\ROOT\\WINE\\WINEBUS");
    ASSERT_TRUE(winebus);
    EXPECT_EQ(utf8(winebus->readString(L"Service")), "winebus");
    EXPECT_EQ(utf8(winebus->readString(L"HardwareId")), "(none)");  // REG_MULTI_SZ
}

// Looks below RegistryKey at the parsed tree itself, where links are not followed and values show
// their raw type and bytes.
TEST(RegistryTest, ParsesEveryValueFormOfTheFile) {
    const auto file = RegistryFile::parse(kWineSystemExcerpt);
    ASSERT_TRUE(file);
    // The line is found although a comment and blank lines come before it, since it still precedes
    // the first section.
    EXPECT_EQ(file->architecture(), RegistryFile::Architecture::Win64);

    // The link key itself, reached without following links.
    const auto* classes = file->findKey(L"Software\\Classes");
    ASSERT_NE(classes, nullptr);
    // Walks down one level at a time and so arrives at the link, not at the key it points to.
    const auto* link = classes->findSubkey(L"Wow6432Node")->findSubkey(L"AppId");
    ASSERT_NE(link, nullptr);
    // Set by the "#link" line of the section.
    EXPECT_TRUE(link->isLink);
    const auto* target = link->findValue(L"SymbolicLinkValue");
    ASSERT_NE(target, nullptr);
    // The number in hex(6) is the value's type, here a symbolic link.
    EXPECT_EQ(target->type, 6u);
    std::u16string linkTarget;
    // Two bytes make a UTF-16 unit, low byte first: 5c,00 becomes 0x005c, a backslash. A link's
    // target is stored without a terminator, so nothing is removed before the comparison.
    for (std::size_t index = 0; index + 1 < target->data.size(); index += 2) {
        linkTarget.push_back(
            static_cast<char16_t>(target->data[index] | target->data[index + 1] << 8));
    }
    EXPECT_EQ(linux_host::wideFromUtf16(linkTarget),
              L"\\Registry\\Machine\\Software\\Classes\\AppId");

    const auto* multi = file->findKey(
        L"Software\\Microsoft\\Cryptography\\OID\\EncodingType 1\\CertDllVerifyRevocation\\"
        L"DEFAULT");
    ASSERT_NE(multi, nullptr);
    // str(7) is text in its notation but a multi-string in its type, and the type must survive the
    // notation.
    const auto* dll = multi->findValue(L"Dll");
    ASSERT_NE(dll, nullptr);
    EXPECT_EQ(dll->type, linux_host::kRegMultiSz);
    // "cryptnet.dll", the written NUL and the terminator: 14 UTF-16 units.
    EXPECT_EQ(dll->data.size(), 28u);

    const auto* property = file->findKey(
        L"System\\CurrentControlSet\\Enum\\PCI\\VEN_0000&DEV_0000&SUBSYS_00000000&REV_00\\"
        L"00000000\\Properties\\{60B193CB-5276-4D0F-96FC-F173ABAD3EC6}\\0002");
    ASSERT_NE(property, nullptr);
    // The default value again, this time written in hex with an explicit type.
    const auto* defaultValue = property->findValue(L"");
    ASSERT_NE(defaultValue, nullptr);
    // The type in hex(...) is itself hexadecimal and uses all 32 bits. Cut to 16 bits it would be
    // 9.
    EXPECT_EQ(defaultValue->type, 0xffff0009u);
    EXPECT_EQ(defaultValue->data, (std::vector<std::uint8_t>{0xf0, 3, 0, 0, 0, 0, 0, 0}));

    const auto* product = file->findKey(L"Software\\Microsoft\\Windows NT\\CurrentVersion");
    ASSERT_NE(product, nullptr);
    // The sum over the value's first line and all its continuation lines; one lost line would give
    // fewer bytes.
    EXPECT_EQ(product->findValue(L"DigitalProductId")->data.size(), 164u);
}

// Each row is written as it stands between the quotes in the file. "\x" takes up to four hex
// digits, so \x00e4b is ä followed by b, while \xe4! stops at the exclamation mark. Octal works
// alike: \101 is 64 + 1 = 65, the letter A, and \60 is 6 * 8 = 48, the digit 0.
TEST(RegistryTest, DecodesQuotedTextEscapes) {
    const struct {
        std::string_view written;
        std::wstring expected;
    } cases[] = {
        {R"(back\\slash)", L"back\\slash"},
        {R"(say \"hi\")", L"say \"hi\""},
        {R"(tab\tnew\nline)", L"tab\tnew\nline"},
        {R"(\x4f01)", L"\u4f01"},
        {R"(\x4f01\x4e1a)", L"\u4f01\u4e1a"},
        {R"(\x00e4b)", L"\u00e4b"},          // four digits because a hex digit follows
        {R"(\xe4!)", L"\u00e4!"},            // fewer digits before a non-hex character
        {R"(\xd83d\xde00)", L"\U0001F600"},  // a surrogate pair makes one code point
        {R"(\xg)", L"xg"},                   // "\x" without a hex digit is a plain x
        {R"(end\x)", L"endx"},
        {R"(\101\60)", L"A0"},      // octal
        {R"(\q)", L"q"},            // any other escaped character is itself
        {"企业版 Ä", L"企业版 Ä"},  // raw UTF-8
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(std::string(row.written));
        // The smallest file that can carry the value: version line, one section, one value.
        const std::string text =
            "WINE REGISTRY Version 2\n[Key] 1\n\"Value\"=\"" + std::string(row.written) + "\"\n";
        const auto file = RegistryFile::parse(text);
        ASSERT_TRUE(file);
        const auto* key = file->findKey(L"Key");
        ASSERT_NE(key, nullptr);
        const auto* value = key->findValue(L"Value");
        ASSERT_NE(value, nullptr);
        std::u16string units;
        // Rebuilds the UTF-16 units from the stored bytes, low byte first, because the parsed
        // value keeps bytes and not text.
        for (std::size_t index = 0; index + 1 < value->data.size(); index += 2) {
            units.push_back(
                static_cast<char16_t>(value->data[index] | value->data[index + 1] << 8));
        }
        // Needed before back(), which has no meaning on an empty string.
        ASSERT_FALSE(units.empty());
        // Quoted text is stored with a terminating NUL that the file does not write. It is checked
        // and then taken off, as the expected text has none.
        EXPECT_EQ(units.back(), u'\0');
        units.pop_back();
        // The conversion joins surrogates: the units d83d and de00 become the single character
        // U+1F600.
        EXPECT_EQ(linux_host::wideFromUtf16(units), row.expected);
    }
}

// Names in headers and before the equals sign use the same escapes as value text.
TEST(RegistryTest, EscapedKeyAndValueNamesAreFound) {
    WinePrefixFixture prefix;
    // In the file the brackets read \[1\], and the escaped one does not end the header. In the
    // last name the escape takes 00c4 and stops there, as r is no hex digit.
    prefix.writeSystemRegistry(
        "[Software\\\\Vantrell\\\\\\x4f01\\x4e1a\\\\Brackets \\[1\\]] 1\n"
        "\"Name \\\"quoted\\\"\"=\"first\"\n"
        "\"\\x00c4rger\"=\"second\"\n");
    const auto key = openMachineKey(L"Software\\Vantrell\\企业\\Brackets [1]");
    ASSERT_TRUE(key);
    EXPECT_EQ(utf8(key->readString(L"Name \"quoted\"")), "first");
    EXPECT_EQ(utf8(key->readString(L"\u00e4RGER")), "second");  // Ä and ä are one name
}

TEST(RegistryTest, RepeatedKeysMergeAndTheLaterValueWins) {
    WinePrefixFixture prefix;
    // Repeats of two kinds: "Changed" twice within one section, and the section again in capitals
    // with "changed" in lower case. Both must reach the same key and the same value.
    prefix.writeSystemRegistry(
        "[Software\\\\Vendor] 1\n"
        "\"Kept\"=\"from the first section\"\n"
        "\"Changed\"=\"old\"\n"
        "\"Changed\"=\"newer\"\n"
        "\n"
        "[Software\\\\Other] 1\n"
        "\"Changed\"=\"another key\"\n"
        "\n"
        "[SOFTWARE\\\\VENDOR] 2\n"
        "\"changed\"=\"newest\"\n"
        "\"Added\"=dword:00000007\n");
    const auto vendor = openMachineKey(L"Software\\Vendor");
    ASSERT_TRUE(vendor);
    // The second section adds to the key and does not replace it, so what only the first one set
    // is still there.
    EXPECT_EQ(utf8(vendor->readString(L"Kept")), "from the first section");
    EXPECT_EQ(utf8(vendor->readString(L"Changed")), "newest");
    EXPECT_EQ(vendor->readDword(L"Added"), 7u);
    // A value belongs to the section it is in: the same name under another key stays untouched.
    EXPECT_EQ(utf8(openMachineKey(L"Software\\Other")->readString(L"Changed")), "another key");
    // One key, named as it was first written.
    const auto software = openMachineKey(L"Software");
    ASSERT_TRUE(software);
    EXPECT_EQ(software->subkeyNames(), (std::vector<std::wstring>{L"Other", L"Vendor"}));
}

// Damage costs no more than the line or section it is in. The first lines are an open quote, a
// dword of nine digits where eight fill 32 bits, a byte that is not hex, a missing equals sign and
// plain garbage.
TEST(RegistryTest, SkipsWhatCannotBeReadAndKeepsTheRest) {
    WinePrefixFixture prefix;
    prefix.writeSystemRegistry(
        "[Software\\\\Good] 1\n"
        "\"Unterminated\"=\"no closing quote\n"
        "\"BadDword\"=dword:123456789\n"
        "\"BadHex\"=hex:1,zz\n"
        "\"NoEquals\" \"x\"\n"
        "garbage line\n"
        "\"After\"=\"still read\"\n"
        "\"Spaced\" = dword:10\n"
        "[Software\\\\Broken 1\n"
        "\"Lost\"=\"belongs to an unreadable header\"\n"
        "[Software\\\\Next] 1\n"
        "\"Value\"=\"read\"\n");
    const auto good = openMachineKey(L"Software\\Good");
    ASSERT_TRUE(good);
    // Asked for both as a string and as a dword, so that a damaged value cannot surface under
    // either type.
    for (const wchar_t* name : {L"Unterminated", L"BadDword", L"BadHex", L"NoEquals"}) {
        SCOPED_TRACE(utf8FromWide(name).value());
        EXPECT_EQ(utf8(good->readString(name)), "(none)");
        EXPECT_EQ(good->readDword(name), std::nullopt);
    }
    EXPECT_EQ(utf8(good->readString(L"After")), "still read");
    // Blanks around the equals sign are allowed, fewer than eight digits too, and they are still
    // hexadecimal: 10 reads as 16.
    EXPECT_EQ(good->readDword(L"Spaced"), 16u);
    // The header before "Lost" has no closing bracket. Its values must not fall to the section
    // above, so they are dropped until the next readable header.
    EXPECT_EQ(utf8(good->readString(L"Lost")), "(none)");
    EXPECT_EQ(utf8(openMachineKey(L"Software\\Next")->readString(L"Value")), "read");
}

TEST(RegistryTest, MissingFilesKeysAndValuesAreEmpty) {
    WinePrefixFixture prefix;
    EXPECT_FALSE(openMachineKey(L"Software"));  // no system.reg yet

    // Written directly, because the first line has to be that of another registry format. The
    // section below it is well formed, so it is the first line that makes the file unusable.
    std::ofstream(prefix.prefix() / "system.reg") << "REGEDIT4\n[Software\\\\Vendor] 1\n";
    EXPECT_FALSE(openMachineKey(L"Software\\Vendor"));  // not a Wine registry file

    // The same path opens once the content is right: neither the missing file nor the refused one
    // is remembered as the answer.
    prefix.writeSystemRegistry("[Software\\\\Vendor] 1\n\"Name\"=\"v\"\n");
    const auto vendor = openMachineKey(L"Software\\Vendor");
    ASSERT_TRUE(vendor);
    EXPECT_EQ(utf8(vendor->readString(L"Missing")), "(none)");
    EXPECT_EQ(vendor->readDword(L"Missing"), std::nullopt);
    EXPECT_FALSE(openMachineKey(L"Software\\Vendor\\Missing"));
    EXPECT_FALSE(vendor->openSubkey(L"Missing"));
    // A key without subkeys gives an empty list, as opposed to a key that does not exist.
    EXPECT_TRUE(vendor->subkeyNames().empty());

    // HKEY_CURRENT_USER is user.reg, which does not exist yet.
    EXPECT_FALSE(RegistryKey::open(RegistryRoot::CurrentUser, L"Software"));
    // The current user's keys come from a file of their own, and it is noticed as soon as it
    // exists.
    prefix.writeUserRegistry(
        "[Software\\\\Vendor\\\\Installer] 1\n\"UpdateLocation\"=\"D:\\\\V\"\n");
    const auto user = RegistryKey::open(RegistryRoot::CurrentUser, L"Software\\Vendor\\Installer");
    ASSERT_TRUE(user);
    EXPECT_EQ(utf8(user->readString(L"UpdateLocation")), "D:\\V");
    // The machine's key of the same name gains nothing from user.reg.
    EXPECT_EQ(utf8(vendor->readString(L"UpdateLocation")), "(none)");
}

TEST(RegistryTest, SubkeysAreEnumeratedInCaseInsensitiveOrder) {
    WinePrefixFixture prefix;
    // Written out of order and in mixed case. Compared by character code, "Gamma" would come
    // before "beta-2"; without regard to case it comes last.
    prefix.writeSystemRegistry(
        "[Software\\\\Microsoft\\\\Windows\\\\CurrentVersion\\\\Uninstall\\\\beta-2] 1\n"
        "[Software\\\\Microsoft\\\\Windows\\\\CurrentVersion\\\\Uninstall\\\\Alpha\\\\Deep] 1\n"
        "[Software\\\\Microsoft\\\\Windows\\\\CurrentVersion\\\\Uninstall\\\\Gamma] 1\n"
        "\"InstallLocation\"=\"C:\\\\Apps\\\\Gamma\"\n"
        "[Software\\\\Microsoft\\\\Windows\\\\CurrentVersion\\\\Uninstall\\\\BETA-1] 1\n");
    const auto uninstall =
        openMachineKey(L"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall");
    ASSERT_TRUE(uninstall);
    // "Alpha" exists only as the parent of "Alpha\Deep".
    EXPECT_EQ(uninstall->subkeyNames(),
              (std::vector<std::wstring>{L"Alpha", L"BETA-1", L"beta-2", L"Gamma"}));
    // Found in lower case although it is written "Gamma": lookup follows the same rule as the
    // order.
    const auto gamma = uninstall->openSubkey(L"gamma");
    ASSERT_TRUE(gamma);
    EXPECT_EQ(utf8(gamma->readString(L"InstallLocation")), "C:\\Apps\\Gamma");
}

TEST(RegistryTest, TheThirtyTwoBitViewOfSoftwareIsWow6432Node) {
    // The same sections go into both files, so a different answer for the two roots can only come
    // from how the view is applied.
    constexpr std::string_view kSections =
        "[Software\\\\Vendor] 1\n\"Bits\"=\"64\"\n"
        "[Software\\\\Wow6432Node\\\\Vendor] 1\n\"Bits\"=\"32\"\n"
        "[System\\\\Shared] 1\n\"Bits\"=\"shared\"\n";
    WinePrefixFixture prefix;
    prefix.writeSystemRegistry(kSections);
    prefix.writeUserRegistry(kSections);

    // The 32-bit view puts Wow6432Node after Software, whatever its case, but only for the local
    // machine. A path that already names it is not redirected a second time, and keys outside
    // Software, like the current user's, are shared by both views.
    const struct {
        RegistryRoot root;
        std::wstring_view path;
        RegistryView view;
        std::string expected;
    } cases[] = {
        {RegistryRoot::LocalMachine, L"Software\\Vendor", RegistryView::Registry64, "64"},
        {RegistryRoot::LocalMachine, L"Software\\Vendor", RegistryView::Registry32, "32"},
        {RegistryRoot::LocalMachine, L"software\\Vendor", RegistryView::Registry32, "32"},
        {RegistryRoot::LocalMachine, L"Software\\Wow6432Node\\Vendor", RegistryView::Registry32,
         "32"},
        {RegistryRoot::LocalMachine, L"System\\Shared", RegistryView::Registry32, "shared"},
        {RegistryRoot::CurrentUser, L"Software\\Vendor", RegistryView::Registry32, "64"},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(utf8FromWide(row.path).value() +
                     (row.view == RegistryView::Registry32 ? " (32-bit view)" : ""));
        const auto key = RegistryKey::open(row.root, row.path, row.view);
        ASSERT_TRUE(key);
        EXPECT_EQ(utf8(key->readString(L"Bits")), row.expected);
    }

    // A 32-bit Windows has one view: the plain keys.
    prefix.writeSystemRegistry(std::string("WINE REGISTRY Version 2\n#arch=win32\n") +
                               std::string(kSections));
    // The file still contains a Wow6432Node section, so "32" here would mean that the architecture
    // line had been ignored.
    EXPECT_EQ(
        utf8(openMachineKey(L"Software\\Vendor", RegistryView::Registry32)->readString(L"Bits")),
        "64");
}

// "SymbolicLinkValue"=hex(6):... naming `target` in UTF-16, as Wine writes a link key.
std::string linkValue(std::string_view target) {
    // Meant for ASCII targets: each character becomes its own byte and a zero, so a backslash
    // gives "5c,00". Everything goes on one line, without a terminator, as in the links Wine
    // writes.
    std::string line = "\"SymbolicLinkValue\"=hex(6):";
    static constexpr char kDigits[] = "0123456789abcdef";
    for (std::size_t index = 0; index < target.size(); ++index) {
        const auto byte = static_cast<unsigned char>(target[index]);
        // A comma before each character except the first, since a trailing comma would call for
        // another byte.
        line += index == 0 ? "" : ",";
        // High digit first: R is 0x52 and gives 5, then 2.
        line += {kDigits[byte >> 4], kDigits[byte & 15], ',', '0', '0'};
    }
    return line + "\n";
}

TEST(RegistryTest, FollowsLinkKeysWithinTheFile) {
    WinePrefixFixture prefix;
    // Three links: one to a key in this file, one into the users' part of the registry, which
    // system.reg does not hold, and one that names itself.
    prefix.writeSystemRegistry(
        "[Software\\\\Classes\\\\AppId\\\\{1}] 1\n\"Name\"=\"behind the link\"\n"
        "[Software\\\\Wow6432Node\\\\Classes] 1\n#link\n" +
        linkValue("\\Registry\\Machine\\Software\\Classes") + "[Software\\\\ToUser] 1\n#link\n" +
        linkValue("\\Registry\\User\\S-1-5-21\\Software") + "[Software\\\\Loop] 1\n#link\n" +
        linkValue("\\REGISTRY\\MACHINE\\Software\\Loop"));

    // Two steps in a row: the 32-bit view turns the path into
    // Software\Wow6432Node\Classes\AppId\{1}, then the link in the middle of it leads to
    // Software\Classes, where the rest is looked up.
    const auto viaView = openMachineKey(L"Software\\Classes\\AppId\\{1}", RegistryView::Registry32);
    ASSERT_TRUE(viaView);
    EXPECT_EQ(utf8(viaView->readString(L"Name")), "behind the link");
    // Here the link is the last part of the path. The opened key is its target, so the target's
    // subkeys are listed.
    const auto classes = openMachineKey(L"Software\\Wow6432Node\\Classes");
    ASSERT_TRUE(classes);
    EXPECT_EQ(classes->subkeyNames(), std::vector<std::wstring>{L"AppId"});
    EXPECT_TRUE(classes->openSubkey(L"AppId\\{1}"));

    // A link out of the file, and a link to itself, lead nowhere.
    EXPECT_FALSE(openMachineKey(L"Software\\ToUser"));
    // The lookup has to come to an end although each step leads back to the same key.
    EXPECT_FALSE(openMachineKey(L"Software\\Loop"));
}

TEST(RegistryTest, ReportsTheArchitectureLine) {
    // An absent line and an unknown one are told apart, as Unspecified and Other. The win32 row
    // has CR LF ends, and the CR must not count as part of the name.
    const struct {
        std::string_view text;
        RegistryFile::Architecture expected;
    } cases[] = {
        {"WINE REGISTRY Version 2\n#arch=win64\n", RegistryFile::Architecture::Win64},
        {"WINE REGISTRY Version 2\r\n#arch=win32\r\n", RegistryFile::Architecture::Win32},
        {"WINE REGISTRY Version 2\n[Key] 1\n", RegistryFile::Architecture::Unspecified},
        {"WINE REGISTRY Version 2\n#arch=arm64\n", RegistryFile::Architecture::Other},
        // Only the file's preamble says what it is; a line inside a section does not.
        {"WINE REGISTRY Version 2\n[Key] 1\n#arch=win32\n",
         RegistryFile::Architecture::Unspecified},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(std::string(row.text));
        const auto file = RegistryFile::parse(row.text);
        ASSERT_TRUE(file);
        EXPECT_EQ(file->architecture(), row.expected);
    }
    // Without the exact version line there is no result at all, not an empty registry.
    EXPECT_FALSE(RegistryFile::parse(""));
    EXPECT_FALSE(RegistryFile::parse("WINE REGISTRY Version 1\n"));
}

// Hostile registry files: what a value, a line, a key's subkeys and a whole parse may cost is
// bounded, and what exceeds a bound reads as absent (a value, a key) or as an unreadable file.
TEST(RegistryTest, ValuesLargerThanWindowsKeepsAreLeftOut) {
    // A UTF-16 unit takes two bytes, so this is how many fit. "Largest" has one character fewer
    // and its terminator fills the bound exactly, while "TooLarge" has one more and is two bytes
    // over.
    const std::size_t units = linux_host::kLargestRegistryValue / 2;  // with the terminator
    std::string hexLines;
    // Runs up to and including the bound, and the closing "00" adds another byte: two over in all.
    // A break after every 32 bytes spreads the value over many short lines, so the bound must
    // apply to their sum.
    for (std::size_t byte = 0; byte <= linux_host::kLargestRegistryValue; ++byte) {
        hexLines += byte % 32 == 31 ? "00,\\\n  " : "00,";
    }
    const std::string text =
        "WINE REGISTRY Version 2\n[Software\\\\Big] 1\n"
        "\"Largest\"=\"" +
        std::string(units - 1, 'v') +
        "\"\n"
        "\"TooLarge\"=\"" +
        std::string(units, 'v') +
        "\"\n"
        "\"TooLargeHex\"=hex:" +
        hexLines +
        "00\n"
        "\"After\"=\"read\"\n";
    const auto file = RegistryFile::parse(text);
    ASSERT_TRUE(file);
    const auto* key = file->findKey(L"Software\\Big");
    ASSERT_NE(key, nullptr);
    ASSERT_NE(key->findValue(L"Largest"), nullptr);
    EXPECT_EQ(key->findValue(L"Largest")->data.size(), linux_host::kLargestRegistryValue);
    EXPECT_EQ(key->findValue(L"TooLarge"), nullptr);
    EXPECT_EQ(key->findValue(L"TooLargeHex"), nullptr);
    // The reader must skip the rest of an oversized value, continuation lines included, and then
    // find the next one.
    ASSERT_NE(key->findValue(L"After"), nullptr);
}

TEST(RegistryTest, ALineLongerThanAnyValueMakesTheFileUnreadable) {
    const std::string before = "[Software\\\\Kept] 1\n\"Name\"=\"v\"\n";
    // The longest permitted line and one a character longer pin the bound from both sides.
    for (const std::size_t length :
         {linux_host::kLongestRegistryLine, linux_host::kLongestRegistryLine + 1}) {
        SCOPED_TRACE(length);
        // The name, the equals sign and the quotes take 9 characters: 8 before the text and 1
        // after it.
        const std::string line = "\"Long\"=\"" + std::string(length - 9, 'v') + "\"";
        ASSERT_EQ(line.size(), length);
        const std::string text = "WINE REGISTRY Version 2\n" + before + line + "\n";
        const bool fits = length <= linux_host::kLongestRegistryLine;
        // Only whether the file is readable is checked, not whether "Long" was kept: a line may
        // fit while its value is over the bound for values.
        EXPECT_EQ(RegistryFile::parse(text).has_value(), fits);
        // The same from the prefix's file, read a piece at a time; a line without an end too.
        WinePrefixFixture prefix;
        prefix.writeSystemRegistry(text);
        // "Kept" stands before the long line, yet it must not open when the line is too long: what
        // was read up to there is not used.
        EXPECT_EQ(openMachineKey(L"Software\\Kept").has_value(), fits);
        // Without a line end the length has to be checked when the file ends, not only when an end
        // of line turns up.
        prefix.writeSystemRegistry(before + line);
        EXPECT_EQ(openMachineKey(L"Software\\Kept").has_value(), fits);
    }
}

TEST(RegistryTest, AKeyKeepsABoundedNumberOfSubkeys) {
    std::string text = "WINE REGISTRY Version 2\n";
    // Two entries more than a key may keep. Numbering starts at 0, so the first one left out
    // carries the number kMostRegistrySubkeys itself.
    for (std::size_t index = 0; index < linux_host::kMostRegistrySubkeys + 2; ++index) {
        text += "[Software\\\\Uninstall\\\\entry" + std::to_string(index) + "] 1\n\"V\"=\"" +
                std::to_string(index) + "\"\n";
    }
    // Software has few subkeys of its own: the bound holds for each key by itself, and reading
    // goes on after one is full.
    text += "[Software\\\\Later] 1\n\"Name\"=\"read\"\n";
    const auto file = RegistryFile::parse(text);
    ASSERT_TRUE(file);
    const auto* uninstall = file->findKey(L"Software\\Uninstall");
    ASSERT_NE(uninstall, nullptr);
    // A full key keeps what came first and stays usable, unlike the bounds that make the whole
    // file unreadable.
    EXPECT_EQ(uninstall->subkeys.size(), linux_host::kMostRegistrySubkeys);
    EXPECT_NE(file->findKey(L"Software\\Uninstall\\entry0"), nullptr);
    EXPECT_EQ(file->findKey(L"Software\\Uninstall\\entry" +
                            std::to_wstring(linux_host::kMostRegistrySubkeys)),
              nullptr);
    // A section naming a key already kept still adds to it.
    EXPECT_NE(file->findKey(L"Software\\Later"), nullptr);
}

TEST(RegistryTest, AFileWithMoreSectionsThanAMachineHasIsUnreadable) {
    std::string text = "WINE REGISTRY Version 2\n[Software\\\\Kept] 1\n";
    // Starts at 1 because the section "Kept" already counts, which brings the total to exactly the
    // permitted number.
    for (std::size_t index = 1; index < linux_host::kMostRegistrySections; ++index) {
        // The same key every time: it is sections that are counted, not distinct keys, and the
        // bound on subkeys stays out of play.
        text += "[k] 1\n";
    }
    EXPECT_TRUE(RegistryFile::parse(text));
    // One section over the bound, and the earlier good ones do not save the file.
    text += "[k] 1\n";
    EXPECT_FALSE(RegistryFile::parse(text));
}

TEST(RegistryTest, AParseKeepingTooMuchMakesTheFileUnreadable) {
    // Values each under the value bound whose sum is over what a parse may keep (32 MiB).
    const std::string value(520000, 'v');
    std::string text = "WINE REGISTRY Version 2\n[Software\\\\Many] 1\n";
    // Each value keeps 520000 * 2 + 2 = 1040002 bytes. Thirty-five of them make 36400070, above
    // the 33554432 of 32 MiB, which the 33rd already exceeds.
    for (int index = 0; index < 35; ++index) {
        text += "\"V" + std::to_string(index) + "\"=\"" + value + "\"\n";
    }
    EXPECT_FALSE(RegistryFile::parse(text));
    // Setting the same value again and again replaces it and keeps nothing more.
    std::string repeated = "WINE REGISTRY Version 2\n[Software\\\\Many] 1\n";
    // As much text as above under a single name. It parses only if the bytes of a replaced value
    // are taken off the running total.
    for (int index = 0; index < 35; ++index) {
        repeated += "\"V\"=\"" + value + "\"\n";
    }
    EXPECT_TRUE(RegistryFile::parse(repeated));
}

}  // namespace
}  // namespace installer::platform
