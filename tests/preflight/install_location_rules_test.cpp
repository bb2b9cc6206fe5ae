/*
 * Checks the rules that decide whether a path may serve as installation directory, first on the
 * text alone and then against a real tree in a Wine prefix. The text tests are tables of inputs
 * with the exact message expected, so codes and messages are part of what is fixed here. The tree
 * tests turn typed Windows text into a native path with installLocationPath and pass it on to the
 * canonical form, the lock identity, the link tests and the climb to an existing directory. Mounts
 * and permissions are tried in a child process, which hands its findings back as text for the
 * parent to compare.
 */
#include "preflight/install_location_rules.h"

#include <gtest/gtest.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include <wx/string.h>

#include "foundation/install_directory_lock.h"
#include "foundation/preflight_error.h"
#include "platform/paths.h"
#include "support/unprivileged_child.h"
#include "support/wine_prefix_fixture.h"

namespace installer {
namespace {

namespace fs = std::filesystem;
using test_support::runAsUnprivilegedUser;
using test_support::runInPrivateMountNamespace;
using test_support::WinePrefixFixture;

// The text is a std::string and not a C string so that a row can carry a NUL in its middle.
struct PathCase {
    std::string text;
    std::string os;
    std::string message;  // empty: accepted
};

std::string describe(const PathCase& row) {
    return "[" + row.os + "] " + row.text;
}

// Messages are compared whole, so a change of wording in the rules has to be repeated here. Two of
// them deal with a bare drive: "C:" alone or with one separator gets this one, and "C:" with two
// or more separators gets kDriveRoot.
constexpr const char* kNotLocalAbsolute =
    "请选择本地磁盘上的绝对目录，不能使用盘符根目录、UNC 或设备路径。";
constexpr const char* kForbidden = "安装目录含 Windows 不允许的字符。";
constexpr const char* kReserved = "安装目录含无效或保留名称。";
constexpr const char* kDriveRoot = "不能安装到盘符根目录。";
constexpr const char* kInvalid = "请输入有效的绝对安装目录。";
constexpr const char* kMacRoot = "请选择绝对目录，不能安装到文件系统根目录。";
constexpr const char* kMacDots = "安装目录不能包含 . 或 .. 路径段。";

TEST(CheckInstallPath, AcceptsPlainAbsoluteDirectoriesAndRefusesEverythingElse) {
    // Near misses stand beside the refusals: console, com0, lpt10 and nul_ pass, while con,
    // lpt1.txt and COM with a superscript one (bytes C2 B9) are device names. Tab, carriage
    // return, line feed and NUL make the whole text invalid, but 0x01 and 0x1F count as forbidden
    // characters. The NUL row gives its length, 6, because the string would otherwise end at the
    // NUL. The 0x01 row is built from two pieces because a "b" right behind the escape would be
    // read as another hex digit.
    const PathCase cases[] = {
        {"C:\\Program Files\\Vantrell", "windows", ""},
        {"C:/Apps/X", "windows", ""},
        {"d:\\a", "windows", ""},
        {"C:\\a\\\\b", "windows", ""},
        {"C:\\a\\b\\", "windows", ""},
        {"C:\\应用\\Vantrell企业版", "windows", ""},
        {"C:\\a\\console\\com0\\lpt10\\nul_", "windows", ""},
        {"C:\\a\\.hidden", "windows", ""},
        {"C:\\", "windows", kNotLocalAbsolute},
        {"C:", "windows", kNotLocalAbsolute},
        {"C:\\\\", "windows", kDriveRoot},
        {"C:///", "windows", kDriveRoot},
        {"\\\\server\\share\\app", "windows", kNotLocalAbsolute},
        {"\\\\?\\C:\\Apps", "windows", kNotLocalAbsolute},
        {"Apps\\Vantrell", "windows", kNotLocalAbsolute},
        {"C:Apps\\Vantrell", "windows", kNotLocalAbsolute},
        {"1:\\Apps", "windows", kNotLocalAbsolute},
        {"/Applications", "windows", kNotLocalAbsolute},
        {"C:\\a\\con\\b", "windows", kReserved},
        {"C:\\a\\lpt1.txt", "windows", kReserved},
        {"C:\\a\\COM\xC2\xB9", "windows", kReserved},
        {"C:\\a\\name.", "windows", kReserved},
        {"C:\\a\\name ", "windows", kReserved},
        {"C:\\a\\.\\b", "windows", kReserved},
        {"C:\\a\\..\\b", "windows", kReserved},
        {"C:\\a\\..", "windows", kReserved},
        {"C:\\a:b", "windows", kForbidden},
        {"C:\\a*b", "windows", kForbidden},
        {"C:\\a?b", "windows", kForbidden},
        {"C:\\a<b>", "windows", kForbidden},
        {"C:\\a|b", "windows", kForbidden},
        {"C:\\a\"b", "windows", kForbidden},
        {std::string("C:\\a\x01") + "b", "windows", kForbidden},
        {"C:\\a\x1f", "windows", kForbidden},
        {"C:\\a\tb", "windows", kInvalid},
        {"\tC:\\a", "windows", kInvalid},
        {"C:\\a\r\n", "windows", kInvalid},
        {std::string("C:\\a\0b", 6), "windows", kInvalid},
        {"", "windows", kInvalid},
        {"/Applications", "macos", ""},
        {"/Users/me/Apps/", "macos", ""},
        {"/a/.b/c..", "macos", ""},
        {"/", "macos", kMacRoot},
        {"////", "macos", kMacRoot},
        {"Applications", "macos", kMacRoot},
        {"C:\\Apps", "macos", kMacRoot},
        {"/a/../b", "macos", kMacDots},
        {"/a/./b", "macos", kMacDots},
        {"/a/..", "macos", kMacDots},
        {"/a\tb", "macos", kInvalid},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(describe(row));
        if (row.message.empty()) {
            EXPECT_NO_THROW(checkInstallPath(row.text, row.os));
            continue;
        }
        try {
            checkInstallPath(row.text, row.os);
            // Reached only when nothing was thrown. ADD_FAILURE records the row and goes on, so
            // the remaining rows still run.
            ADD_FAILURE() << "accepted";
        } catch (const PreflightError& error) {
            EXPECT_EQ(error.code, "path-invalid");
            EXPECT_EQ(std::string(error.what()), row.message);
            // A refused text is final, unlike the path-inaccessible failures further down, which
            // depend on the state of the disk and are retryable.
            EXPECT_FALSE(error.retryable);
        }
    }
}

// What the location rules are given for what the user typed or pasted: Windows' "copy as path"
// quotes the path, and a pasted line brings spaces or a line break. Each cleaned text then meets
// the Windows rules with the message in the last column (empty: accepted).
TEST(InstallLocationFromInput, DropsWhiteSpaceAndOnePairOfQuotesAroundIt) {
    // The rows fix the order of the cleaning. White space outside the quotes goes first, or the
    // pair in the tab and line break row would not be seen; then one pair of quotes; then the
    // white space that was inside it, as the row with spaces within the quotes shows. A single
    // quote is no pair and stays, whereas two quotes with nothing between them leave an empty
    // text.
    const struct {
        const wchar_t* input;
        const wchar_t* cleaned;
        const char* message;
    } cases[] = {
        {L"\"C:\\Program Files\\Vantrell\"", L"C:\\Program Files\\Vantrell", ""},
        {L"  C:\\Apps\\Vantrell  ", L"C:\\Apps\\Vantrell", ""},
        {L"\t\"C:\\Apps\"\r\n", L"C:\\Apps", ""},
        {L"\" C:\\Apps \"", L"C:\\Apps", ""},
        {L"\u3000C:\\应用\u3000", L"C:\\应用", ""},  // ideographic spaces of a Chinese IME
        {L"\u00A0C:\\Apps\\\u00A0", L"C:\\Apps\\", ""},
        {L"C:\\Apps\\Vantrell", L"C:\\Apps\\Vantrell", ""},
        {L"C:\\My Apps\\Vantrell", L"C:\\My Apps\\Vantrell", ""},   // inner spaces stay
        {L"\"\"C:\\Apps\"\"", L"\"C:\\Apps\"", kNotLocalAbsolute},  // one pair only
        {L"\"C:\\Apps", L"\"C:\\Apps", kNotLocalAbsolute},          // no pair
        {L"C:\\Apps\"", L"C:\\Apps\"", kForbidden},
        {L"C:\\a\"b\"", L"C:\\a\"b\"", kForbidden},
        {L"\"", L"\"", kNotLocalAbsolute},
        {L"\"\"", L"", kInvalid},
        {L" \t\n", L"", kInvalid},
        {L"\\\\server\\share", L"\\\\server\\share", kNotLocalAbsolute},
    };
    for (const auto& row : cases) {
        const std::wstring cleaned = installLocationFromInput(row.input);
        SCOPED_TRACE(wxString(row.input).utf8_string() + " -> " + wxString(cleaned).utf8_string());
        EXPECT_EQ(cleaned, row.cleaned);
        try {
            checkInstallLocation(cleaned, "windows");
            // Only an accepted text gets here, so a row that expects a message fails by being
            // compared with the empty string.
            EXPECT_STREQ(row.message, "");
        } catch (const PreflightError& error) {
            EXPECT_EQ(std::string(error.what()), row.message);
        }
    }
}

TEST(CheckInstallPath, RefusesUnknownSystemsAfterTheTextItself) {
    // System names are matched with their letter case: "Windows" is as unknown as "linux", though
    // "windows" is supported.
    for (const std::string os : {"linux", "", "Windows"}) {
        SCOPED_TRACE(os);
        try {
            checkInstallPath("C:\\Apps", os);
            ADD_FAILURE() << "accepted";
        } catch (const PreflightError& error) {
            EXPECT_EQ(error.code, "platform-unsupported");
            EXPECT_EQ(std::string(error.what()), "不支持的系统平台。");
        }
    }
    // An unusable text is reported as such whatever the system.
    try {
        checkInstallPath("", "linux");
        ADD_FAILURE() << "accepted";
    } catch (const PreflightError& error) {
        EXPECT_EQ(std::string(error.what()), kInvalid);
    }
}

TEST(CheckPathSegment, RefusesDotsTrailingDotsOrSpacesAndDeviceNames) {
    // The empty segment passes, in line with the doubled and trailing separators that
    // checkInstallPath accepts. A trailing space is refused but a leading one is not. Device names
    // are compared without letter case and only up to the first dot, so "Aux.tar.gz" is refused as
    // aux, while com10 is an ordinary name.
    const struct {
        const char* segment;
        bool accepted;
    } cases[] = {
        {"", true},        {"Vantrell", true},    {"a.b", true},  {".config", true},
        {"com10", true},   {".", false},          {"..", false},  {"a.", false},
        {"a ", false},     {"...", false},        {"nul", false}, {"NUL.txt", false},
        {"conin$", false}, {"Aux.tar.gz", false}, {" a", true},   {"a b", true},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.segment);
        if (row.accepted) {
            EXPECT_NO_THROW(checkPathSegment(row.segment));
        } else {
            try {
                checkPathSegment(row.segment);
                ADD_FAILURE() << "accepted";
            } catch (const PreflightError& error) {
                EXPECT_EQ(error.code, "path-invalid");
                EXPECT_EQ(std::string(error.what()), kReserved);
            }
        }
    }
}

TEST(LexicalNormalForm, ResolvesDotsCollapsesSeparatorsAndDropsTrailingOnes) {
    // For "/a//b/./c/../" the doubled separator collapses, the single dot drops out, c and the two
    // dots cancel each other, and the separator left at the end goes, which gives "/a/b". The
    // standard lexically_normal would keep that last separator and turn "/a/b/.." into "/a/"; the
    // form expected here has none, except for the root itself. Going up from the root stays at the
    // root.
    const struct {
        const char* input;
        const char* expected;
    } cases[] = {
        {"/a/b/", "/a/b"}, {"/a/b//", "/a/b"}, {"/a//b/./c/../", "/a/b"},
        {"/a/b/..", "/a"}, {"/", "/"},         {"/a///", "/a"},
        {"a/b/", "a/b"},   {"/a/b", "/a/b"},   {"/..", "/"},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.input);
        EXPECT_EQ(lexicalNormalForm(row.input).string(), row.expected);
    }
}

// A small tree under the C: drive of a throwaway prefix, reachable by the unprivileged child.
class LocationTree : public ::testing::Test {
  protected:
    // Another user needs the search right on each directory along the way. Without mode 0755 on
    // these three the child could not reach the tree below them, and the permission tests would
    // fail for the wrong reason.
    void SetUp() override {
        for (const auto& directory :
             {prefix_.prefix(), prefix_.prefix() / "dosdevices", prefix_.driveC()}) {
            fs::permissions(directory, fs::perms(0755));
        }
    }

    fs::path driveC() const { return prefix_.driveC(); }

    // Opening a stream creates no directories, so the parents have to be made first.
    void writeFile(const fs::path& path) const {
        fs::create_directories(path.parent_path());
        std::ofstream(path) << "x";
    }

    WinePrefixFixture prefix_;
};

// A location typed with a trailing separator must be the same directory everywhere downstream:
// the identity, the lock and the transaction directory are all derived from these forms.
TEST_F(LocationTree, TrailingSeparatorsNameTheSameDirectoryAsWithout) {
    // The other spellings are compared with this one, and the check after the loop ties it to a
    // native path, so they cannot all agree on a wrong place.
    const auto plain = installLocationPath(L"C:\\Apps\\New");
    for (const wchar_t* typed : {L"C:\\Apps\\New\\", L"C:\\Apps\\New\\\\", L"C:/Apps/New/",
                                 L"C:\\Apps\\.\\New", L"c:\\Apps\\New"}) {
        SCOPED_TRACE(wxString(typed).utf8_string());
        EXPECT_EQ(installLocationPath(typed), plain);
    }
    EXPECT_EQ(plain, driveC() / "Apps" / "New");

    // Missing directory: the canonical form keeps the unresolved tail, which must not keep a
    // trailing separator either.
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round == 0 ? "directory missing" : "directory exists");
        // The first round looks at the path while New is missing, the second after the end of the
        // first has created it. The form must not change in between, or a lock taken before the
        // installation would have another name than one taken after it.
        const auto canonical = weaklyCanonicalForm(plain);
        // Appending an empty component is how a std::filesystem path gets a trailing separator.
        EXPECT_EQ(weaklyCanonicalForm(driveC() / "Apps" / "New" / ""), canonical);
        EXPECT_EQ(weaklyCanonicalForm(driveC().string() + "/Apps//New//"), canonical);
        EXPECT_EQ(platform::windowsTextFromNative(canonical), std::wstring(L"C:\\Apps\\New"));
        // Prepares the second round; there it finds the directory in place and does nothing.
        fs::create_directories(plain);
    }

    // A drive root keeps its separator.
    EXPECT_EQ(weaklyCanonicalForm("/"), fs::path("/"));
    EXPECT_EQ(lexicalNormalForm("/"), fs::path("/"));
}

// The lock and the transaction directory are named by the identity of the location's path: every
// spelling of one directory must reach the same identity.
TEST_F(LocationTree, EverySpellingOfOneDirectoryReachesOneLockIdentity) {
    // The directories and the link have to exist, because only the disk can tell that Shortcut
    // leads to Apps. Letter case drops out as well: the identity is lower case whatever was typed.
    fs::create_directories(driveC() / "Apps" / "Vantrell");
    fs::create_directory_symlink(driveC() / "Apps", driveC() / "Shortcut");
    for (const wchar_t* spelling :
         {L"C:\\Apps\\Vantrell", L"c:/apps/VANTRELL", L"C:/Apps//Vantrell/",
          L"C:\\Apps\\Vantrell\\", L"C:\\Apps\\.\\x\\..\\Vantrell", L"C:\\Shortcut\\Vantrell"}) {
        SCOPED_TRACE(wxString(spelling).utf8_string());
        EXPECT_EQ(directoryIdentity(installLocationPath(spelling)), "c:\\apps\\vantrell");
    }
}

TEST_F(LocationTree, LocationOnAMissingDriveOrInBadTextIsRefused) {
    // A well-formed path on a drive the prefix lacks has the same code as unusable text but a
    // message of its own. The last row is a lead surrogate without its partner, which has no valid
    // UTF-8 form; it is built with a cast because an escape in a literal may not name a surrogate.
    const struct {
        std::wstring text;
        const char* message;
    } cases[] = {
        {L"Q:\\Apps", "找不到目标卷。"},
        {L"relative\\path", kInvalid},
        {L"", kInvalid},
        {L"C:\\" + std::wstring(1, static_cast<wchar_t>(0xD800)), kInvalid},  // no Unicode
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(wxString(row.text).utf8_string());
        try {
            installLocationPath(row.text);
            ADD_FAILURE() << "accepted";
        } catch (const PreflightError& error) {
            EXPECT_EQ(error.code, "path-invalid");
            EXPECT_EQ(std::string(error.what()), row.message);
        }
    }
}

TEST_F(LocationTree, LinksAreFoundAnywhereInTheExistingPart) {
    fs::create_directories(driveC() / "real" / "inner");
    fs::create_directories(driveC() / "plain" / "dir");
    writeFile(driveC() / "plain" / "file.txt");
    fs::create_directory_symlink(driveC() / "real", driveC() / "linked");
    // The target "nowhere" is never created. The link still has to be noticed, so its own entry
    // must be examined and not what it points to.
    fs::create_directory_symlink(driveC() / "nowhere", driveC() / "plain" / "dangling");

    // isReparsePoint answers for the last component alone, passesThroughLink for each existing
    // component below the drive; a missing tail is no obstacle to either. The c: entry in
    // dosdevices is a link too, but it stands for the drive: if it counted, any location reached
    // through it would be refused.
    const struct {
        fs::path path;
        bool reparse;  // isReparsePoint
        bool passes;   // passesThroughLink
    } cases[] = {
        {driveC() / "linked", true, true},                      // link as final component
        {driveC() / "linked" / "inner", false, true},           // link in an ancestor
        {driveC() / "linked" / "new" / "deeper", false, true},  // link above a missing tail
        {driveC() / "plain" / "dangling", true, true},          // link to nothing
        {driveC() / "plain" / "dangling" / "x", false, true},
        {driveC() / "plain" / "dir", false, false},
        {driveC() / "plain" / "new" / "deeper", false, false},  // missing tail, no link
        {driveC() / "plain" / "file.txt", false, false},
        {driveC() / "plain" / "file.txt" / "below", false, false},  // through a file
        {driveC() / "linked" / "", true, true},                     // trailing separator
        {driveC(), false, false},                                   // the drive root
        {prefix_.prefix() / "dosdevices" / "c:", false, false},     // the drive link itself
        {prefix_.prefix() / "dosdevices" / "c:" / "plain", false, false},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.path.string());
        EXPECT_EQ(isReparsePoint(row.path), row.reparse);
        EXPECT_EQ(passesThroughLink(row.path), row.passes);
    }
    // Reached through the typed text, as the preflight does.
    EXPECT_TRUE(passesThroughLink(installLocationPath(L"C:\\linked\\Vantrell")));
    EXPECT_FALSE(passesThroughLink(installLocationPath(L"C:\\plain\\Vantrell")));
}

TEST_F(LocationTree, ADirectoryWithAVolumeMountedOnItIsAnOrdinaryDirectory) {
    fs::create_directories(driveC() / "Apps" / "mounted");
    fs::create_directories(driveC() / "elsewhere");
    const fs::path mountPoint = driveC() / "Apps" / "mounted";
    const fs::path source = driveC() / "elsewhere";
    std::string result;
    try {
        // The namespace keeps the bind mount out of sight of the rest of the machine, and it
        // disappears together with the child. The findings are returned as text because the
        // child's variables are not the parent's.
        result = runInPrivateMountNamespace([&] {
            // A bind mount takes no file system type and no data, hence the null pointers. A
            // refusal is returned and not asserted here, so that the parent can tell it from a
            // wrong answer and skip the test.
            if (mount(source.c_str(), mountPoint.c_str(), nullptr, MS_BIND, nullptr) != 0) {
                return std::string("no mount: ") + std::strerror(errno);
            }
            // Three answers in one line: the mount point itself, a missing path below it, and a
            // missing sibling that has nothing to do with the mount.
            return std::string(isReparsePoint(mountPoint) ? "reparse" : "plain") + " " +
                   (passesThroughLink(mountPoint / "Vantrell" / "bin") ? "passes" : "clear") + " " +
                   (passesThroughLink(driveC() / "Apps" / "other") ? "passes" : "clear");
        });
    } catch (const test_support::ChildProcessFailure& failure) {
        GTEST_SKIP() << "a private mount namespace is not available here: " << failure.what();
    }
    if (result.starts_with("no mount")) {
        GTEST_SKIP() << "bind mounts are refused on this machine (" << result << ")";
    }
    // Only root mounts where other processes look: a mount point is no link to refuse.
    EXPECT_EQ(result, "plain clear clear");
}

TEST_F(LocationTree, NearestExistingDirectoryClimbsToTheFirstDirectory) {
    fs::create_directories(driveC() / "Apps");
    writeFile(driveC() / "Apps" / "file");
    // D: leads to the same directory as C:\Apps, which gives the climb below a drive root that is
    // not the root of C:.
    prefix_.addDrive('d', driveC() / "Apps");

    // Neither new nor deeper exists, so the climb goes up two levels.
    EXPECT_EQ(nearestExistingDirectory(driveC() / "new" / "deeper"), driveC());
    EXPECT_EQ(nearestExistingDirectory(installLocationPath(L"C:\\new\\deeper")), driveC());
    EXPECT_EQ(nearestExistingDirectory(driveC() / "Apps"), driveC() / "Apps");
    // The trailing separator makes an empty last component, which must not be taken for an
    // existing directory.
    EXPECT_EQ(nearestExistingDirectory(driveC() / "Apps" / "new" / ""), driveC() / "Apps");
    // The first directory found is the root of D:, and it comes back as the native Apps path and
    // not as a path through dosdevices.
    EXPECT_EQ(nearestExistingDirectory(installLocationPath(L"D:\\new\\deeper")), driveC() / "Apps");

    // The climb may not step over the file: Apps above it exists, but nothing can be created below
    // a file. So the first existing component has to be a directory, however many missing ones
    // follow it.
    for (const fs::path& path : {driveC() / "Apps" / "file", driveC() / "Apps" / "file" / "x",
                                 driveC() / "Apps" / "file" / "x" / "y"}) {
        SCOPED_TRACE(path.string());
        try {
            nearestExistingDirectory(path);
            ADD_FAILURE() << "accepted";
        } catch (const PreflightError& error) {
            EXPECT_EQ(error.code, "path-invalid");
            EXPECT_EQ(std::string(error.what()), "路径中的已有组件不是目录。");
        }
    }
    // Here the climb runs out of parents without having met a directory. The second path relies on
    // the working directory having no entry called "relative".
    for (const fs::path& path : {fs::path(), fs::path("relative/missing")}) {
        SCOPED_TRACE(path.string());
        try {
            nearestExistingDirectory(path);
            ADD_FAILURE() << "accepted";
        } catch (const PreflightError& error) {
            EXPECT_EQ(std::string(error.what()), "找不到目标卷。");
        }
    }
}

// The permission cases run as an ordinary user: root would read and write everything.
TEST_F(LocationTree, UnreadableDirectoriesAreInaccessibleNotMissing) {
    const fs::path locked = driveC() / "locked";
    const fs::path open = driveC() / "open";
    const fs::path readOnly = driveC() / "readonly";
    fs::create_directories(locked / "inner");
    fs::create_directories(open);
    fs::create_directories(readOnly);
    fs::permissions(open, fs::perms(0777));
    fs::permissions(readOnly, fs::perms(0555));
    fs::permissions(locked, fs::perms(0700));
    // Only root can switch to another user. Started by an ordinary user, the child would still own
    // the directory, and mode 0700 would let it in; with no rights at all the owner is locked out
    // too.
    if (geteuid() != 0) {
        fs::permissions(locked, fs::perms::none);
    }

    // Turns the outcome of a probe into one line of text, so that exceptions can cross from the
    // child to the parent. A PreflightError gives its code, "retryable" or "final", and its
    // message. For a filesystem_error only the text of the error number is used, because what()
    // may also carry the paths.
    const auto report = [](const auto& probe) {
        try {
            return std::string("no failure: ") + probe();
        } catch (const PreflightError& error) {
            return error.code + (error.retryable ? " retryable|" : " final|") + error.what();
        } catch (const fs::filesystem_error& error) {
            return std::string("filesystem_error: ") + std::strerror(error.code().value());
        }
    };
    const std::string expectedInaccessible =
        "path-inaccessible retryable|无法读取路径 C:\\locked\\inner 的属性（Windows 错误 5）。"
        "请确认当前账户有读取权限，或更换安装目录或下载缓存位置。";

    // All the probes run in one child, which returns five lines. The third of them is a group of
    // three yes or no answers without separators.
    const auto results = runAsUnprivilegedUser([&] {
        const auto yesNo = [](bool value) { return std::string(value ? "yes" : "no"); };
        return report([&] { return yesNo(isReparsePoint(locked / "inner")); }) + "\n" +
               report([&] { return yesNo(passesThroughLink(locked / "inner" / "x")); }) + "\n" +
               report([&] { return nearestExistingDirectory(locked / "inner" / "x").string(); }) +
               "\n" + yesNo(canCreateEntries(open)) + yesNo(canCreateEntries(readOnly)) +
               yesNo(canCreateEntries(locked)) + "\n" +
               report([&] { return yesNo(isReparsePoint(locked)); });
    });
    // Comes before the assertions, since a failed ASSERT leaves the function at once. With all
    // rights gone an ordinary owner could not clear the directory away.
    fs::permissions(locked, fs::perms(0700));

    std::vector<std::string> lines;
    std::size_t start = 0;
    // Each turn cuts off the text up to the next line break. What follows the last break is not
    // seen by the loop and is added after it.
    for (std::size_t end; (end = results.find('\n', start)) != std::string::npos; start = end + 1) {
        lines.push_back(results.substr(start, end - start));
    }
    lines.push_back(results.substr(start));
    // The lines are indexed below, so a wrong count has to end the test here.
    ASSERT_EQ(lines.size(), 5u) << results;
    EXPECT_EQ(lines[0], expectedInaccessible);
    // The probe asked about locked\inner\x, but the message names locked\inner: the walk stops at
    // the first component whose attributes it cannot read.
    EXPECT_EQ(lines[1],
              "path-inaccessible retryable|无法读取路径 C:\\locked\\inner 的属性"
              "（Windows 错误 5）。请确认当前账户有读取权限，或更换安装目录或下载缓存位置。");
    // This function lets the filesystem_error through and does not turn it into a PreflightError,
    // so a caller has to expect both.
    EXPECT_EQ(lines[2], std::string("filesystem_error: ") + std::strerror(EACCES));
    // In order: open (0777), readonly (0555) and locked. A directory that cannot be entered gives
    // a plain no and no exception.
    EXPECT_EQ(lines[3], "yesnono");
    // The locked directory itself is listed in a readable parent.
    EXPECT_EQ(lines[4], "no failure: no");
}

}  // namespace
}  // namespace installer
