/*
 * Checks that the Program Files and ProgramData folders are read from a Wine prefix's system
 * registry, with environment references expanded where the value type allows it. Each test writes
 * registry text through the fixture and then calls the two folder functions, which take no
 * arguments and depend on the fixture being alive. A folder is reported only when the final text
 * is a full path on a drive; otherwise the result is empty.
 */
#include "platform/known_folders.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "platform/unicode_text.h"
#include "support/wine_prefix_fixture.h"

namespace installer::platform {
namespace {

using test_support::WinePrefixFixture;

// Keeps the two failures apart: "(none)" means no folder was found, "(bad text)" that one was
// found but could not be converted to UTF-8.
std::string describe(const std::optional<std::wstring>& folder) {
    return folder ? utf8FromWide(*folder).value_or("(bad text)") : "(none)";
}

TEST(KnownFoldersTest, ReadsTheFoldersAWinePrefixRecords) {
    WinePrefixFixture prefix;
    prefix.writeSystemRegistry(WinePrefixFixture::kWindows10);
    EXPECT_EQ(describe(programFilesFolder()), "C:\\Program Files");
    EXPECT_EQ(describe(programDataFolder()), "C:\\ProgramData");
}

TEST(KnownFoldersTest, ExpandsSystemReferencesAsWindowsDoes) {
    // Windows sits on D: here, so an expected D: path proves that %SystemDrive% follows SystemRoot
    // and is not assumed to be C:. DataRoot itself holds a reference, so %DataRoot%\ProgramData
    // takes two steps: first %SystemDrive%\Shared\ProgramData, then D:\Shared\ProgramData.
    const std::string systemRoot =
        "[Software\\\\Microsoft\\\\Windows NT\\\\CurrentVersion] 1\n"
        "\"SystemRoot\"=\"D:\\\\Windows\"\n"
        "[System\\\\CurrentControlSet\\\\Control\\\\Session Manager\\\\Environment] 1\n"
        "\"DataRoot\"=str(2):\"%SystemDrive%\\\\Shared\"\n";
    // The value texts carry their registry type: a bare quoted string is REG_SZ and is taken
    // literally, while str(2) is REG_EXPAND_SZ and is expanded. An unexpanded "%SystemDrive%\Apps"
    // therefore has no drive and yields no folder. Expansion does not tidy the path, so "\..\"
    // survives in D:\Windows\..\Data.
    const struct {
        std::string name;
        std::string programFilesDir;  // value text as written in the file
        std::string programData;
        std::string expectedProgramFiles;
        std::string expectedProgramData;
    } cases[] = {
        {"plain values", "\"E:\\\\Apps\"", "str(2):\"E:\\\\Data\"", "E:\\Apps", "E:\\Data"},
        {"references to the system drive and root (as Windows writes them)",
         "str(2):\"%SystemDrive%\\\\Program Files\"", "str(2):\"%SystemDrive%\\\\ProgramData\"",
         "D:\\Program Files", "D:\\ProgramData"},
        {"names in any case, windir", "str(2):\"%systemdrive%\\\\x\"",
         "str(2):\"%WINDIR%\\\\..\\\\Data\"", "D:\\x", "D:\\Windows\\..\\Data"},
        {"a machine environment variable that refers to another", "\"C:\\\\Program Files\"",
         "str(2):\"%DataRoot%\\\\ProgramData\"", "C:\\Program Files", "D:\\Shared\\ProgramData"},
        {"a REG_SZ value is not expanded", "\"%SystemDrive%\\\\Apps\"", "\"C:\\\\ProgramData\"",
         "(none)", "C:\\ProgramData"},
        {"unknown or self references stay and leave no drive path",
         "str(2):\"%NoSuchName%\\\\Apps\"", "str(2):\"%ProgramData%\\\\x\"", "(none)", "(none)"},
        {"relative values", "\"Program Files\"", "str(2):\"\\\\ProgramData\"", "(none)", "(none)"},
        {"a value of another type", "dword:00000001", "hex:43,00", "(none)", "(none)"},
    };
    WinePrefixFixture prefix;
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        // The two values live under different keys. Each write replaces the registry, so the
        // SystemRoot and DataRoot sections have to be included every time for the references to
        // resolve.
        prefix.writeSystemRegistry(
            systemRoot + "[Software\\\\Microsoft\\\\Windows\\\\CurrentVersion] 1\n" +
            "\"ProgramFilesDir\"=" + row.programFilesDir + "\n" +
            "[Software\\\\Microsoft\\\\Windows NT\\\\CurrentVersion\\\\ProfileList] 1\n" +
            "\"ProgramData\"=" + row.programData + "\n");
        EXPECT_EQ(describe(programFilesFolder()), row.expectedProgramFiles);
        EXPECT_EQ(describe(programDataFolder()), row.expectedProgramData);
    }
}

TEST(KnownFoldersTest, MissingRegistryOrValuesGiveNoFolder) {
    WinePrefixFixture prefix;
    EXPECT_EQ(describe(programFilesFolder()), "(none)");  // no system.reg
    EXPECT_EQ(describe(programDataFolder()), "(none)");

    // Now the registry exists, but the Program Files key has no value and the ProfileList key is
    // absent altogether.
    prefix.writeSystemRegistry("[Software\\\\Microsoft\\\\Windows\\\\CurrentVersion] 1\n");
    EXPECT_EQ(describe(programFilesFolder()), "(none)");
    EXPECT_EQ(describe(programDataFolder()), "(none)");
}

}  // namespace
}  // namespace installer::platform
