// Choosing the download cache root at start-up from the remembered cache location, and
// remembering a root the user picked.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <wx/app.h>
#include <wx/stdpaths.h>

#include <cstdlib>

#include "app/cache_directory.h"
#include "app/startup_steps.h"
#include "support/wine_prefix_fixture.h"
#include "ui/gui_test_environment.h"

namespace installer {
namespace {

namespace fs = std::filesystem;
using test_support::WinePrefixFixture;

// Feeds location files of different content and kind to chooseCacheDirectory and expects either
// the path they hold or the fallback handed in. The fixture derives its paths from one Wine
// prefix; the table and size tests write raw bytes through writeFile, while later tests let
// rememberCacheDirectory produce the file and read it back. The last test leaves the fixture aside
// and runs the same round trip through the application object and HOME, so it has to put that
// process-wide state back.
class CacheLocationFile : public ::testing::Test {
  protected:
    // Creates only the directory. The location file stays absent until a test makes it, which the
    // missing-file check relies on.
    void SetUp() override {
        directory_ = prefix_.prefix() / "data";
        fs::create_directories(directory_);
        file_ = directory_ / "installer-cache-location.txt";
        remembered_ = prefix_.driveC() / "Cache";
        fallback_ = directory_ / "installer-cache";
    }

    // Binary mode keeps CR and LF as given, and truncation lets each table row replace the one
    // before. The temporary stream closes at the end of the statement, so the bytes are in the
    // file before it is read.
    void writeFile(const std::string& bytes) const {
        std::ofstream(file_, std::ios::binary | std::ios::trunc) << bytes;
    }

    std::string readFile() const {
        std::ifstream stream(file_, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(stream), {});
    }

    WinePrefixFixture prefix_;
    fs::path directory_;
    fs::path file_;
    // The native spelling of C:\Cache, so the Windows-text row and the native rows expect the same
    // path.
    fs::path remembered_;
    fs::path fallback_;
};

TEST_F(CacheLocationFile, AcceptsOneAbsolutePathWithTrailingLineBreaks) {
    const std::string native = remembered_.string();
    struct Case {
        const char* label;
        std::string bytes;
        fs::path expected;
    };
    // Breaks are tolerated only at the end: the two-line row still has one between its paths and
    // falls back. The NUL row passes its length, 9, because a plain literal would end at the NUL
    // and leave "C:\Ca". "C:Cache" names a drive but no root, so it is not absolute.
    const std::vector<Case> cases = {
        {"bare native path", native, remembered_},
        {"CR LF after the path", native + "\r\n", remembered_},
        {"several trailing breaks", native + "\n\r\n\n", remembered_},
        {"Windows text on a drive the prefix has", "C:\\Cache\r\n", remembered_},
        {"Windows text on a missing drive", "Q:\\Cache", fallback_},
        {"two lines", native + "\r\n" + native + "\r\n", fallback_},
        {"CR inside", "C:\\Ca\rche", fallback_},
        {"NUL inside", std::string("C:\\Ca\0che", 9), fallback_},
        {"relative path", "Cache\\Downloads", fallback_},
        {"drive-relative Windows text", "C:Cache", fallback_},
        {"only line breaks", "\r\n", fallback_},
        {"empty file", "", fallback_},
        {"not UTF-8", "/tmp/\xff\xfe", fallback_},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.label);
        writeFile(row.bytes);
        EXPECT_EQ(chooseCacheDirectory(file_, fallback_), row.expected);
    }
}

TEST_F(CacheLocationFile, SizeLimitIs4096Bytes) {
    // A native path padded with separators to the exact size; the path it names stays the same
    // directory but keeps its spelling.
    const std::string head = remembered_.string();
    // With a 40-byte head this appends 4056 separators. The subtraction is unsigned, so the head
    // must not exceed 4096 bytes.
    const std::string exact = head + std::string(4096 - head.size(), '/');
    writeFile(exact);
    // Paths compare element by element, and a trailing separator adds an empty last element, so
    // this result differs from remembered_.
    EXPECT_EQ(chooseCacheDirectory(file_, fallback_), fs::path(exact));
    // At 4097 bytes the text still names the same directory, so only its length can cause the
    // fallback.
    writeFile(exact + "/");
    EXPECT_EQ(chooseCacheDirectory(file_, fallback_), fallback_);
}

// Each step needs the name free again, hence the removals between them; removing a link leaves its
// target alone.
TEST_F(CacheLocationFile, AnythingButARegularFileGivesTheDefault) {
    EXPECT_EQ(chooseCacheDirectory(file_, fallback_), fallback_) << "missing file";
    fs::create_directory(file_);
    EXPECT_EQ(chooseCacheDirectory(file_, fallback_), fallback_) << "directory";
    fs::remove(file_);
    const fs::path target = directory_ / "elsewhere.txt";
    // The target holds an acceptable location, so following the link would return remembered_
    // instead of the fallback.
    std::ofstream(target, std::ios::binary) << remembered_.string();
    fs::create_symlink(target, file_);
    EXPECT_EQ(chooseCacheDirectory(file_, fallback_), fallback_) << "link to a regular file";
    fs::remove(file_);
    fs::create_symlink(directory_ / "nothing", file_);
    EXPECT_EQ(chooseCacheDirectory(file_, fallback_), fallback_) << "dangling link";
}

TEST_F(CacheLocationFile, RememberedDirectoryIsReadBackExactly) {
    const fs::path picked = prefix_.driveC() / u8"大盘" / "kestrin-vantrell-installer-cache";
    // Neither parent folder exists yet, so remembering has to create both.
    const fs::path file = directory_ / "missing" / "parents" / "installer-cache-location.txt";
    rememberCacheDirectory(picked, file);
    std::ifstream stream(file, std::ios::binary);
    const std::string bytes(std::istreambuf_iterator<char>(stream), {});
    // u8string yields char8_t units; they are copied one by one into a std::string to compare with
    // the raw file bytes.
    const std::u8string expected = picked.u8string();
    EXPECT_EQ(bytes, std::string(expected.begin(), expected.end())) << "no line break, no BOM";
    EXPECT_EQ(chooseCacheDirectory(file, fallback_), picked);

    // A second, shorter path replaces the first completely.
    rememberCacheDirectory(remembered_, file);
    // Bytes left over from the longer first path would make this a different path.
    EXPECT_EQ(chooseCacheDirectory(file, fallback_), remembered_);
}

TEST_F(CacheLocationFile, RememberingFailsSilently) {
    // A regular file stands where the location file's parent directory would be, so that directory
    // can be neither opened nor created.
    const fs::path blocker = directory_ / "blocker";
    std::ofstream(blocker) << "a file where a directory should be";
    EXPECT_NO_THROW(rememberCacheDirectory(remembered_, blocker / "installer-cache-location.txt"));
    EXPECT_TRUE(fs::is_regular_file(blocker));
}

// Start-up names the application, which places the per-user data directory; the cache root of
// the run comes from the remembered file in it, else the default root beside it.
TEST(StartupCacheDirectory, UsesTheRememberedRootElseTheDefaultInTheDataDirectory) {
    REQUIRE_GUI_TOOLKIT();
    WinePrefixFixture prefix;
    const fs::path home = prefix.prefix() / "home";
    fs::create_directories(home);
    const char* savedHome = std::getenv("HOME");
    // Copied because the setenv below may invalidate the pointer; afterwards savedHome only tells
    // whether HOME was set at all.
    const std::string saved = savedHome != nullptr ? savedHome : "";
    const wxString savedAppName = wxTheApp->GetAppName();
    const wxString savedVendorName = wxTheApp->GetVendorName();
    auto& paths = wxStandardPaths::Get();
    const auto savedLayout = paths.GetFileLayout();
    ::setenv("HOME", home.c_str(), 1);

    BuildConfiguration build;
    build.applicationName = "VantrellInstaller";
    build.vendorName = "Vantrell";
    // Has to run before the path queries, since the expected folder name comes from the
    // application name set here.
    prepareApplicationObject(*wxTheApp, build);
    // The toolkit's user-local data directory on a Unix host: the home directory followed by
    // the application name as a hidden folder.
    const fs::path dataDirectory = home / ".VantrellInstaller";
    EXPECT_EQ(installerDataDirectory(), dataDirectory);
    EXPECT_EQ(cacheLocationFilePath(), dataDirectory / "installer-cache-location.txt");
    EXPECT_EQ(defaultCacheDirectory(), dataDirectory / "installer-cache");
    EXPECT_EQ(startupCacheDirectory(), dataDirectory / "installer-cache") << "nothing remembered";

    const fs::path picked = prefix.driveC() / "Big" / "kestrin-vantrell-installer-cache";
    // No file is named here, so this shows that the default target is the one start-up reads.
    rememberCacheDirectory(picked);
    EXPECT_EQ(startupCacheDirectory(), picked);

    // The checks above are EXPECTs, which continue after a failure, so this restoring still runs
    // and later tests see the old state.
    paths.SetFileLayout(savedLayout);
    wxTheApp->SetAppName(savedAppName);
    wxTheApp->SetVendorName(savedVendorName);
    if (savedHome != nullptr) {
        ::setenv("HOME", saved.c_str(), 1);
    } else {
        ::unsetenv("HOME");
    }
}

}  // namespace
}  // namespace installer
