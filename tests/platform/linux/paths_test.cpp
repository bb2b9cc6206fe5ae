/*
 * Checks the translation between Windows path text and native Linux paths through a Wine prefix's
 * drive links, in both directions, and how the prefix itself is located. The prefix is chosen by
 * the process-wide WINEPREFIX variable, which the fixture sets and later restores, so the
 * functions under test need a live fixture. Most tests share a class with drives C:, D: and Z:,
 * where D: points inside C:. The WinePrefixTest cases build their own prefixes to check that
 * drives are read afresh and that HOME serves as the fallback.
 */
#include "platform/paths.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/linux/wine_prefix.h"
#include "platform/unicode_text.h"
#include "support/wine_prefix_fixture.h"

namespace installer::platform {
namespace {

namespace fs = std::filesystem;
using test_support::WinePrefixFixture;

// Windows text for a trace line; fs::path would convert through the process locale.
std::string traceText(std::wstring_view text) {
    return utf8FromWide(text).value_or("(not UTF-32 text)");
}

// Two overloads, one for native paths and one for Windows text, so results compare as strings.
// "(none)" is not an absolute path in either form and cannot be mistaken for a real result.
std::string describe(const std::optional<fs::path>& path) {
    return path ? path->string() : "(none)";
}

std::wstring describe(const std::optional<std::wstring>& text) {
    return text ? *text : L"(none)";
}

// Because D: is the data directory of C:, a file below it can be reached by both drives, and also
// through Z:, which is the Unix root. The choice between them is what the native-to-Windows tests
// examine.
class PathTranslationTest : public ::testing::Test {
  protected:
    PathTranslationTest() {
        // The directory must exist when paths are translated, since a drive whose target is
        // missing gives no native path.
        fs::create_directories(prefix.driveC() / "data");
        prefix.addDrive('d', prefix.driveC() / "data");
    }

    WinePrefixFixture prefix;
};

// The named files need not exist; the drive must. Both slashes separate names, repeated and
// trailing ones vanish, and ".." stops at the drive root, so C:\..\..\b is b directly under C:.
TEST_F(PathTranslationTest, WindowsTextResolvesThroughTheDriveLinks) {
    const fs::path c = prefix.driveC();
    const struct {
        std::wstring text;
        fs::path expected;
    } cases[] = {
        {L"C:\\Apps\\Vantrell", c / "Apps" / "Vantrell"},
        {L"c:\\Apps\\Vantrell", c / "Apps" / "Vantrell"},
        {L"C:/Apps/Vantrell", c / "Apps" / "Vantrell"},
        {L"C:\\Apps/mixed\\seps", c / "Apps" / "mixed" / "seps"},
        {L"C:\\", c},
        {L"C:/", c},
        {L"C:\\a\\\\b\\", c / "a" / "b"},
        {L"C:\\a\\.\\b", c / "a" / "b"},
        {L"C:\\a\\..\\b", c / "b"},
        {L"C:\\..\\..\\b", c / "b"},
        {L"C:\\Program Files\\Vantrell企业版\\Ä", c / "Program Files" / "Vantrell企业版" / "Ä"},
        {L"d:\\x", c / "data" / "x"},
        {L"Z:\\tmp\\x", fs::path("/tmp/x")},
        {L"Z:\\", fs::path("/")},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(traceText(row.text));
        EXPECT_EQ(describe(nativePathFromWindows(row.text)), row.expected.string());
    }
}

TEST_F(PathTranslationTest, ExistingNamesAreMatchedWithoutRegardToCaseAsUnderWine) {
    const fs::path c = prefix.driveC();
    fs::create_directories(c / "Program Files" / "Vantrell企业版");
    // Needs a case-sensitive file system, where both names can exist. For C:\Data neither matches
    // exactly, and DATA wins because uppercase "A" sorts before lowercase "a" in byte order.
    fs::create_directories(c / "DATA");  // beside "data"
    fs::create_directories(c / "Ärger");
    const struct {
        std::wstring text;
        fs::path expected;
    } cases[] = {
        {L"c:\\PROGRAM FILES\\vantrell企业版", c / "Program Files" / "Vantrell企业版"},
        // Names after the first missing one are kept as written.
        {L"C:\\program files\\New\\Deeper", c / "Program Files" / "New" / "Deeper"},
        {L"C:\\data\\x", c / "data" / "x"},  // an exact match wins
        {L"C:\\Data\\x", c / "DATA" / "x"},  // else the first match in byte order
        {L"C:\\ärger", c / "Ärger"},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(traceText(row.text));
        EXPECT_EQ(describe(nativePathFromWindows(row.text)), row.expected.string());
    }
}

TEST_F(PathTranslationTest, TextThatIsNotAnAbsolutePathOnAKnownDriveHasNoNativePath) {
    // The link is made but its target is not, which separates a dangling drive from a letter with
    // no link, such as E:.
    prefix.addDrive('q', prefix.prefix() / "missing-directory");
    // The last text needs its explicit length of 6 to keep the embedded null character. Without it
    // the string would end at C:\a, a valid path, and the case would test nothing.
    const std::wstring cases[] = {
        L"",
        L"C:",
        L"C:Apps",
        L"\\Apps",
        L"Apps\\Vantrell",
        L"\\\\server\\share\\x",
        L"\\\\?\\C:\\x",
        L"1:\\x",
        L"E:\\x",  // no such drive
        L"Q:\\x",  // the drive link dangles
        std::wstring(L"C:\\a\0b", 6),
    };
    for (const auto& text : cases) {
        SCOPED_TRACE(traceText(text));
        EXPECT_EQ(describe(nativePathFromWindows(text)), "(none)");
    }
}

// For data/x/y the roots of Z:, C: and D: all lead to the file, and D: wins as the deepest, giving
// D:\x\y. Comparison is by whole names, so datax stays on C: although its text begins with "data".
// A ".." is resolved and a trailing slash dropped before the text is built.
TEST_F(PathTranslationTest, NativePathGoesToTheDriveWithTheLongestLeadingDirectory) {
    const fs::path c = prefix.driveC();
    const struct {
        fs::path native;
        std::wstring expected;
    } cases[] = {
        {c / "Apps" / "Vantrell", L"C:\\Apps\\Vantrell"},
        {c, L"C:\\"},
        {c / "Apps" / "", L"C:\\Apps"},
        {c / "a" / ".." / "b", L"C:\\b"},
        {c / "data", L"D:\\"},
        {c / "data" / "x" / "y", L"D:\\x\\y"},
        {c / "datax", L"C:\\datax"},  // a leading directory counts by whole names
        {c / "数据" / "Ä", L"C:\\数据\\Ä"},
        {fs::path("/tmp/x"), L"Z:\\tmp\\x"},
        {fs::path("/"), L"Z:\\"},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.native.string());
        EXPECT_EQ(describe(windowsTextFromNative(row.native)), row.expected);
    }
}

TEST_F(PathTranslationTest, NativePathThatWindowsCannotNameHasNoText) {
    const fs::path c = prefix.driveC();
    // Linux allows a backslash, colon or star in a file name, but Windows does not, so these have
    // no faithful text. The byte 0xff cannot occur in valid UTF-8, so that name has no characters
    // to convert to. The relative path has no root to match with a drive.
    const fs::path cases[] = {
        fs::path("relative/path"),        c / "back\\slash", c / "colon:name", c / "star*",
        c / std::string("bad-utf8-\xff"),
    };
    for (const auto& native : cases) {
        SCOPED_TRACE(native.string());
        EXPECT_EQ(describe(windowsTextFromNative(native)), L"(none)");
    }

    // Without the z: drive, a Unix path outside the prefix is reached by no drive.
    prefix.removeDrive('z');
    EXPECT_EQ(describe(windowsTextFromNative("/tmp/x")), L"(none)");
    EXPECT_EQ(describe(windowsTextFromNative(c / "x")), L"C:\\x");
}

// The texts are already in the form the reverse translation produces: uppercase drive letter,
// backslashes and the deepest drive. Others would not return unchanged; C:\data\x, for example,
// would come back as D:\x.
TEST_F(PathTranslationTest, TranslationRoundTrips) {
    for (const std::wstring text : {L"C:\\Program Files\\Vantrell企业版",
                                    L"D:\\cache\\downloads-v1", L"Z:\\usr\\share", L"C:\\"}) {
        SCOPED_TRACE(traceText(text));
        const auto native = nativePathFromWindows(text);
        // Stops the test here, because the next line dereferences the result.
        ASSERT_TRUE(native);
        EXPECT_EQ(describe(windowsTextFromNative(*native)), text);
    }
}

TEST(WinePrefixTest, DriveLinksAreResolvedAndReadAfreshForEachPrefix) {
    WinePrefixFixture outer;
    // A drive whose link leads through another link resolves to the final directory.
    const fs::path realDirectory = outer.prefix() / "real";
    fs::create_directory(realDirectory);
    fs::create_directory_symlink(realDirectory, outer.prefix() / "alias");
    outer.addDrive('e', outer.prefix() / "alias");
    EXPECT_EQ(describe(nativePathFromWindows(L"E:\\f")), (realDirectory / "f").string());
    // The reverse direction also works from the resolved target: the path never mentions "alias",
    // yet it is found on E:, which is deeper than Z:.
    EXPECT_EQ(describe(windowsTextFromNative(realDirectory / "f")), L"E:\\f");

    const auto drives = linux_host::driveTable();
    std::string letters;
    for (const auto& drive : drives) {
        letters.push_back(drive.letter);
    }
    // There is no "d" because this test does not use the class that adds that drive.
    EXPECT_EQ(letters, "cez");
    // The same drives as Windows text of their roots, in letter order.
    EXPECT_EQ(driveRoots(), (std::vector<std::wstring>{L"C:\\", L"E:\\", L"Z:\\"}));

    {
        // Takes over WINEPREFIX while the outer prefix still exists. E: belongs to the outer one
        // only, so a drive table kept from the earlier calls would show up here.
        WinePrefixFixture inner;
        EXPECT_EQ(describe(nativePathFromWindows(L"C:\\x")), (inner.driveC() / "x").string());
        EXPECT_EQ(describe(nativePathFromWindows(L"E:\\x")), "(none)");
        EXPECT_EQ(driveRoots(), (std::vector<std::wstring>{L"C:\\", L"Z:\\"}));
    }
    // The inner fixture restored WINEPREFIX; the outer prefix is seen again.
    EXPECT_EQ(describe(nativePathFromWindows(L"C:\\x")), (outer.driveC() / "x").string());
}

TEST(WinePrefixTest, PrefixComesFromWineprefixOrTheHomeDirectory) {
    WinePrefixFixture prefix;
    EXPECT_EQ(describe(linux_host::winePrefixDirectory()), prefix.prefix().string());

    // A relative WINEPREFIX is rejected outright, without falling back to the home directory, and
    // with no prefix there are no drives.
    setenv("WINEPREFIX", "relative/prefix", 1);
    EXPECT_EQ(describe(linux_host::winePrefixDirectory()), "(none)");
    EXPECT_TRUE(linux_host::driveTable().empty());

    const char* savedHome = std::getenv("HOME");
    // Copied at once, because the setenv call below may invalidate the pointer that getenv
    // returned.
    const std::string home = savedHome ? savedHome : "";
    setenv("HOME", "/home/someone", 1);
    unsetenv("WINEPREFIX");
    EXPECT_EQ(describe(linux_host::winePrefixDirectory()), "/home/someone/.wine");
    // HOME is not covered by the fixture and is restored by hand, including the case where it was
    // unset. The check above is an EXPECT, so a failure there still reaches this step.
    if (savedHome) {
        setenv("HOME", home.c_str(), 1);
    } else {
        unsetenv("HOME");
    }
}

}  // namespace
}  // namespace installer::platform
