// Resolving the install target and the download cache root on real trees in a throwaway Wine
// prefix: the failures in the order they are checked, the nesting rule, elevation and the hand-off
// to the existing-install inspection and the cache upkeep.
#include <gtest/gtest.h>

#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "download/cache_entry.h"
#include "foundation/sha256.h"
#include "platform/unicode_text.h"
#include "preflight/install_location_rules.h"
#include "preflight/target_resolution.h"
#include "support/unprivileged_child.h"
#include "support/wine_prefix_fixture.h"

namespace installer {
namespace {

namespace fs = std::filesystem;
using test_support::WinePrefixFixture;

const HostPlatform kPlatform{"windows", "x64", "10.0.18362"};
constexpr std::string_view kProduct = "kestrin-vantrell";

// "ok", or the code and message of the PreflightError raised (anything else is reported as
// such), so that a child process can hand the outcome back as text.
std::string outcomeOf(const std::function<void()>& action) {
    try {
        action();
        return "ok";
    } catch (const PreflightError& error) {
        // The code stands before the first '|', so a test that cares only about the kind of
        // failure can cut the text there.
        return error.code + "|" + error.what();
    } catch (const std::exception& other) {
        return std::string("other exception|") + other.what();
    }
}

// Each test gets its own Wine prefix, with C:\Apps for install locations and C:\Cache for cache
// roots already in place. Both belong to whoever runs the test; the AsUser tests below count on
// that being root.
class TargetResolution : public ::testing::Test {
  protected:
    TargetResolution() {
        prefix_.writeSystemRegistry(WinePrefixFixture::kWindows10);
        fs::create_directories(apps());
        fs::create_directories(cache());
    }

    fs::path apps() const { return prefix_.driveC() / "Apps"; }
    fs::path cache() const { return prefix_.driveC() / "Cache"; }

    // Works in two steps: checkInstallLocation judges the typed text, then resolveTarget takes its
    // result to the disk. An exception from either passes straight through, so outcome reports
    // whichever check failed first. An empty manifest, the default, stands for having none.
    InstallTarget resolve(std::string_view location, const fs::path& cacheRoot,
                          const std::string& manifest = "") const {
        // A location that cannot be converted becomes an empty one and is left for the check to
        // judge.
        const CheckedInstallLocation checked = checkInstallLocation(
            platform::wideFromUtf8(location).value_or(std::wstring()), kPlatform.os);
        return resolveTarget(checked, cacheRoot, kPlatform, cancel_, kProduct, manifest);
    }
    std::string outcome(std::string_view location, const fs::path& cacheRoot) const {
        return outcomeOf([&] { resolve(location, cacheRoot); });
    }

    // Lets user 65534 reach the prefix (mkdtemp makes it 0700).
    void openPrefixToOthers() const {
        // Turns 0700 into 0705: others may list and enter the prefix but still not write to it, so
        // the child can create files only where a test has given it a directory.
        fs::permissions(prefix_.prefix(), fs::perms::others_read | fs::perms::others_exec,
                        fs::perm_options::add);
    }

    WinePrefixFixture prefix_;
    std::atomic<bool> cancel_{false};
};

TEST_F(TargetResolution, FreshTargetIsCanonicalWithVolumesAndNoElevation) {
    const InstallTarget target = resolve("c:\\Apps\\\\Vantrell\\", cache() / "sub" / "..");
    EXPECT_EQ(target.install_dir, apps() / "Vantrell");
    EXPECT_EQ(target.cache_dir, cache());
    EXPECT_FALSE(target.needs_elevation);
    EXPECT_FALSE(target.installed_version.has_value());
    EXPECT_EQ(target.existing_bytes, 0u);
    EXPECT_EQ(target.install_volume.root_path, "C:\\");
    EXPECT_FALSE(target.install_volume.volume_id.empty());
    EXPECT_EQ(target.cache_volume.volume_id, target.install_volume.volume_id);
    EXPECT_FALSE(target.temp_volume.volume_id.empty());
    EXPECT_FALSE(fs::exists(apps() / "Vantrell")) << "resolution creates nothing";
}

TEST_F(TargetResolution, CacheRootMayNotNestWithTheInstallDirectory) {
    const std::string nested = "cache-invalid|缓存与产品目录不能互相嵌套。";
    fs::create_directories(apps() / "X");
    struct Case {
        const char* label;
        fs::path cacheRoot;
        std::string expected;
    };
    // Nesting goes by whole path components and ignores letter case. C:\Apps\X2 starts with the
    // text C:\Apps\X yet is a sibling, so it passes; in APPS\x\Cache the first two parts differ
    // from Apps\X only in case, so it counts as inside.
    const std::vector<Case> cases = {
        {"equal", apps() / "X", nested},
        {"inside", apps() / "X" / "cache", nested},
        {"containing", apps(), nested},
        {"drive root contains everything on the drive", prefix_.driveC(), nested},
        {"inside, written in another letter case", prefix_.driveC() / "APPS" / "x" / "Cache",
         nested},
        {"a sibling sharing the name's start", apps() / "X2", "ok"},
        {"a sibling of the parent", cache(), "ok"},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.label);
        EXPECT_EQ(outcome("C:\\Apps\\X", row.cacheRoot), row.expected);
    }
}

TEST_F(TargetResolution, CacheRootRules) {
    // The link leads to a real directory, so its rows fail because of the link and not because of
    // a missing target.
    fs::create_directories(prefix_.driveC() / "Real");
    fs::create_directory_symlink(prefix_.driveC() / "Real", prefix_.driveC() / "Linked");
    struct Case {
        const char* label;
        fs::path cacheRoot;
        std::string expected;
    };
    // An empty path is not absolute either, hence the same message as for a relative one. The last
    // row shows that the root need not exist yet: neither a nor b has been created.
    const std::vector<Case> cases = {
        {"relative", fs::path("Cache") / "sub", "cache-invalid|缓存目录必须是绝对路径。"},
        {"empty", fs::path(), "cache-invalid|缓存目录必须是绝对路径。"},
        // The message shows the root as the user knows it, in Windows text.
        {"through a symbolic link", prefix_.driveC() / "Linked" / "cache",
         "cache-invalid|下载缓存目录 C:\\Linked\\cache "
         "经过符号链接或目录联接。请点击重试，选择“更换下载缓存目录”。"},
        {"the link itself", prefix_.driveC() / "Linked",
         "cache-invalid|下载缓存目录 C:\\Linked "
         "经过符号链接或目录联接。请点击重试，选择“更换下载缓存目录”。"},
        {"not yet created, below an existing directory", cache() / "a" / "b", "ok"},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.label);
        EXPECT_EQ(outcome("C:\\Apps\\X", row.cacheRoot), row.expected);
    }
}

TEST_F(TargetResolution, CacheStoreDirectoryMayNotBeALink) {
    fs::create_directories(prefix_.driveC() / "Elsewhere");
    // The cache root itself is an ordinary directory here; only the store directory one level
    // below it is a link, and that has a message of its own.
    fs::create_directory_symlink(prefix_.driveC() / "Elsewhere", cache() / "downloads-v1");
    EXPECT_EQ(outcome("C:\\Apps\\X", cache()), "cache-invalid|下载缓存目录不能是链接或重解析点。");
}

// Many machines mount /home or /tmp separately: a file system mounted on a directory of the
// cache path is an ordinary directory, while a symbolic link in the same place is still refused.
TEST_F(TargetResolution, AFileSystemMountedInTheCachePathIsAcceptedWhereALinkIsNot) {
    const fs::path home = cache() / "home";
    const fs::path cacheRoot = home / "user" / "installer-cache";
    fs::create_directories(home);
    std::string result;
    try {
        // The mounts stay in the child's namespace and the outcome comes back as text, so the
        // expectations are checked in the parent, where a failure is recorded for the test.
        result = test_support::runInPrivateMountNamespace([&] {
            // Without a mode the root of a tmpfs is 1777, open to everybody, which could bring the
            // rule about directories other users may change into a test that is only about mounts.
            if (mount("tmpfs", home.c_str(), "tmpfs", 0, "mode=0755") != 0) {
                return std::string("no mount: ") + std::strerror(errno);
            }
            // Must come after the mount, which would hide any directories made in home before it.
            fs::create_directories(cacheRoot);
            const std::string root = outcome("C:\\Apps\\X", cacheRoot);
            // The store directory may itself be a mount point.
            fs::create_directories(cacheRoot / "downloads-v1");
            if (mount("tmpfs", (cacheRoot / "downloads-v1").c_str(), "tmpfs", 0, "mode=0755") !=
                0) {
                return std::string("no mount: ") + std::strerror(errno);
            }
            return root + ", " + outcome("C:\\Apps\\X", cacheRoot);
        });
    } catch (const test_support::ChildProcessFailure& failure) {
        GTEST_SKIP() << "a private mount namespace is not available here (tmpfs mounts need "
                        "root): "
                     << failure.what();
    }
    if (result.starts_with("no mount")) {
        GTEST_SKIP() << "tmpfs mounts are refused on this machine (" << result << ")";
    }
    EXPECT_EQ(result, "ok, ok");

    // What the child created lay on its own tmpfs, so home is still empty here and can be removed;
    // fs::remove throws for a directory with content. The name has to be free before the link can
    // take it.
    fs::remove(home);
    fs::create_directories(prefix_.driveC() / "RealHome");
    fs::create_directory_symlink(prefix_.driveC() / "RealHome", home);
    EXPECT_EQ(outcome("C:\\Apps\\X", cacheRoot),
              "cache-invalid|下载缓存目录 C:\\Cache\\home\\user\\installer-cache "
              "经过符号链接或目录联接。请点击重试，选择“更换下载缓存目录”。");
}

TEST_F(TargetResolution, InstallLocationFailuresComeFirst) {
    fs::create_directories(prefix_.driveC() / "Real");
    fs::create_directory_symlink(prefix_.driveC() / "Real", apps() / "Link");
    std::ofstream(apps() / "file.txt") << "x";
    struct Case {
        const char* label;
        std::string location;
        fs::path cacheRoot;
        std::string expectedCode;
    };
    const std::vector<Case> cases = {
        // Each with a cache root that would fail too: the install location is judged first.
        {"syntax", "Apps\\X", "relative", "path-invalid"},
        {"through a link", "C:\\Apps\\Link\\X", "relative", "path-link"},
        {"below a file", "C:\\Apps\\file.txt\\X", "relative", "path-invalid"},
        {"missing drive", "Q:\\Apps\\X", "relative", "path-invalid"},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.label);
        const std::string result = outcome(row.location, row.cacheRoot);
        // A result such as path-link|... is cut to path-link here; the whole text is kept for the
        // failure message.
        EXPECT_EQ(result.substr(0, result.find('|')), row.expectedCode) << result;
    }
    EXPECT_EQ(outcome("C:\\Apps\\Link\\X", cache()),
              "path-link|安装目录不能经过符号链接或重解析点。");
}

TEST_F(TargetResolution, CancelledBeforeAnyDiskWork) {
    cancel_ = true;
    EXPECT_EQ(outcome("C:\\Apps\\X", cache()), "cancelled|已取消预检。");
    // checkInstallLocation is not given the cancel flag, so the * is reported even though cancel_
    // is set. The 13 characters compared are the 12 of path-invalid and the bar.
    EXPECT_EQ(outcome("C:\\Apps\\*", cache()).substr(0, 13), "path-invalid|")
        << "the typed text is checked before the cancel flag";
}

TEST_F(TargetResolution, ExistingContentIsInspected) {
    fs::create_directories(apps() / "X");
    // One file without an install record is enough for the refusal; the nesting test accepts the
    // same directory when it is empty.
    std::ofstream(apps() / "X" / "someone-elses.txt") << "data";
    EXPECT_EQ(outcome("C:\\Apps\\X", cache()),
              "installed-unknown|安装目录已有内容，但缺少有效的产品安装记录。请选择空目录。");
}

TEST_F(TargetResolution, CacheOfAnEarlierReleaseIsTidiedOnlyWithAManifest) {
    // An entry the cache store made for this target under another manifest.
    PreflightResult earlier;
    earlier.version = "1.0.0";
    earlier.manifest_text = R"({"version":"1.0.0"})";
    earlier.package.platform = "windows";
    earlier.package.arch = "x64";
    earlier.package.format = "nsis";
    ManifestFile file;
    file.name = "Vantrell-Setup-1.0.0.exe";
    file.role = "installer";
    file.url = "https://downloads.example.test/1.0.0/" + file.name;
    // Hash and size describe the same content: the text setup is 5 bytes long.
    file.sha256 = sha256Hex(std::string("setup"));
    file.bytes = 5;
    earlier.package.files = {file};
    earlier.packages = {earlier.package};
    earlier.target.install_dir = apps() / "X";
    earlier.target.cache_dir = cache();
    CacheEntry entry(earlier, 0);
    ASSERT_FALSE(entry.prepare(nullptr));
    entry.etag = "\"e1\"";
    entry.saveRecord();
    ASSERT_TRUE(fs::exists(entry.recordPath));

    // This call has to come first: both checks use the one record, and the second call removes it.
    resolve("C:\\Apps\\X", cache());
    EXPECT_TRUE(fs::exists(entry.recordPath)) << "no manifest: the cache is left alone";

    resolve("C:\\Apps\\X", cache(), R"({"version":"1.1.0"})");
    EXPECT_FALSE(fs::exists(entry.recordPath)) << "an entry of another manifest is removed";
}

// Permission rules need an ordinary user: root may write anywhere.
class TargetResolutionAsUser : public TargetResolution {
  protected:
    // GTEST_SKIP in SetUp keeps the test body from running. The test process itself stays root, so
    // that it can hand directories over with chown; only the child started by outcomeAsUser is an
    // ordinary user.
    void SetUp() override {
        if (::geteuid() != 0) {
            GTEST_SKIP() << "needs root to run the resolution as another, ordinary user";
        }
        openPrefixToOthers();
        fs::create_directories(shared());
        giveToChild(shared());
    }
    // A directory of the child's own, for its cache.
    fs::path shared() const { return prefix_.driveC() / "Shared"; }
    // Another user's directory, theirs alone to write (one everybody may write fails the
    // secure-path rule for anyone).
    static void giveToChild(const fs::path& directory) {
        // ASSERT_EQ returns from the function on failure, so this one has to be void. The chown
        // changes the named directory alone, and anything already inside keeps its owner.
        ASSERT_EQ(::chown(directory.c_str(), test_support::kUnprivilegedId,
                          test_support::kUnprivilegedId),
                  0);
    }

    std::string outcomeAsUser(std::string_view location, const fs::path& cacheRoot,
                              bool reportElevation = false) const {
        // The child cannot hand back an InstallTarget, only text. With reportElevation a
        // successful resolution gives "true" or "false" in place of "ok"; a failure still gives
        // its code and message, so it cannot be mistaken for an answer on elevation.
        return test_support::runAsUnprivilegedUser([&] {
            std::string elevation;
            const std::string result = outcomeOf([&] {
                elevation = resolve(location, cacheRoot).needs_elevation ? "true" : "false";
            });
            return result == "ok" && reportElevation ? elevation : result;
        });
    }
};

TEST_F(TargetResolutionAsUser, ElevationFollowsWhatTheUserMayCreate) {
    const fs::path open = prefix_.driveC() / "Open";  // the user's own
    fs::create_directories(open / "Taken");           // root's, read-only to others
    fs::create_directories(apps() / "Writable");      // apps() itself is root's
    giveToChild(open);
    giveToChild(apps() / "Writable");
    struct Case {
        const char* label;
        const char* location;
        const char* expected;
    };
    // For a directory that does not exist, the nearest existing one above it decides: New\Deeper
    // is judged by Open, which the user owns. For an existing directory, both it and its parent
    // must be writable: Taken fails on itself although Open is writable, and Writable fails on its
    // parent Apps. The cache root is in the child's own directory, so it does not affect the
    // answer.
    const Case cases[] = {
        {"absent below a writable parent", "C:\\Open\\New", "false"},
        {"absent two levels below a writable directory", "C:\\Open\\New\\Deeper", "false"},
        {"existing but read-only", "C:\\Open\\Taken", "true"},
        {"absent below a read-only parent", "C:\\Apps\\New", "true"},
        {"writable but in a read-only parent", "C:\\Apps\\Writable", "true"},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.label);
        EXPECT_EQ(outcomeAsUser(row.location, shared() / "cache", true), row.expected);
    }
}

TEST_F(TargetResolutionAsUser, CacheTheUserCannotWriteIsRefused) {
    fs::create_directories(prefix_.driveC() / "Open");
    giveToChild(prefix_.driveC() / "Open");
    EXPECT_EQ(outcomeAsUser("C:\\Open\\X", cache() / "new"),
              "cache-unwritable|下载缓存目录不可写。")
        << "root's cache directory";
    EXPECT_EQ(outcomeAsUser("C:\\Open\\X", shared() / "new"), "ok");
}

TEST_F(TargetResolutionAsUser, FileSystemErrorsBecomePathInaccessible) {
    // The user may pass through the install directory but not list it, so whether it is empty
    // cannot be told.
    const fs::path hidden = shared() / "Hidden";
    fs::create_directories(hidden);
    // Mode 0711 with root as the owner leaves the child only the execute bit for others. These
    // bits would not hold root back, which is why the test needs the ordinary user.
    fs::permissions(hidden, fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);
    EXPECT_EQ(outcomeAsUser("C:\\Shared\\Hidden", shared() / "cache"),
              "path-inaccessible|无法读取安装目录或缓存的空间、权限和文件信息。");
}

// An install location, or a cache root, that another user can change - the place or any
// directory above it - is refused at once, naming that directory: whoever can rename it can put
// their own files where the package or the product is about to run.
TEST_F(TargetResolutionAsUser, PlacesAnotherUserCanChangeAreRefusedNamingTheDirectory) {
    // Here the resolution runs as root, through outcome, so a directory given to the child's id is
    // one that belongs to another user.
    const fs::path open = apps() / "Open";
    fs::create_directories(open / "Mine");
    fs::permissions(open, fs::perms::all);
    const fs::path group = apps() / "Group";
    fs::create_directories(group);
    ASSERT_EQ(::chmod(group.c_str(), 0775), 0);
    const fs::path theirs = apps() / "Theirs";
    fs::create_directories(theirs);
    giveToChild(theirs);
    const fs::path sticky = apps() / "Sticky";
    fs::create_directories(sticky / "Mine");
    // In a sticky directory everybody may add entries, but an ordinary user cannot rename or
    // remove those of others. Root's own Mine therefore stays in place and is accepted, while
    // Sticky as the install directory would let others put files straight into it and is refused.
    ASSERT_EQ(::chmod(sticky.c_str(), 01777), 0);
    struct Row {
        const char* label;
        const char* location;
        fs::path cacheRoot;
        std::string expected;
    };
    const std::string exposedCache = "cache-invalid|下载缓存目录 " + (open / "cache").string() +
                                     " 所在的目录 " + open.string() +
                                     " 可被其他用户写入。请点击重试，选择“更换下载缓存目录”。";
    const Row rows[] = {
        {"below a directory others may write", "C:\\Apps\\Open\\Mine\\X", cache(),
         "path-link|安装目录不能经过其他用户可更改的目录：C:\\Apps\\Open。"},
        {"below a directory its group may write, whatever the group", "C:\\Apps\\Group\\X", cache(),
         "path-link|安装目录不能经过其他用户可更改的目录：C:\\Apps\\Group。"},
        {"below another user's directory", "C:\\Apps\\Theirs\\X", cache(),
         "path-link|安装目录不能经过其他用户可更改的目录：C:\\Apps\\Theirs。"},
        {"the user's own directory in a sticky one", "C:\\Apps\\Sticky\\Mine", cache(), "ok"},
        {"the sticky directory itself", "C:\\Apps\\Sticky", cache(),
         "path-link|安装目录不能经过其他用户可更改的目录：C:\\Apps\\Sticky。"},
        {"a cache below a directory others may write", "C:\\Apps\\X", open / "cache", exposedCache},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        EXPECT_EQ(outcome(row.location, row.cacheRoot), row.expected);
    }
    EXPECT_FALSE(fs::exists(apps() / "X")) << "nothing is created for a refused target";
}

}  // namespace
}  // namespace installer
