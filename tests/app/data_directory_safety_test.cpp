// The small files of the per-user data directory against planted links, predictable names, a
// relative HOME and a second user racing link swaps.
#include <gtest/gtest.h>
#include <wx/app.h>
#include <wx/stdpaths.h>

#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <set>
#include <string>

#include "app/build_configuration.h"
#include "app/cache_directory.h"
#include "app/data_file.h"
#include "app/embedded_font.h"
#include "app/error_report.h"
#include "app/startup_steps.h"
#include "platform/directory_handle.h"
#include "platform/resources.h"
#include "support/link_swap_race.h"
#include "support/unprivileged_child.h"
#include "ui/gui_test_environment.h"

namespace installer {
namespace {

namespace fs = std::filesystem;

const HostPlatform kPlatform{"windows", "x64", "10.0.22631"};

std::string readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void writeFile(const fs::path& path, std::string_view text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
}

StatusSnapshot failure(const std::wstring& message) {
    StatusSnapshot snapshot;
    snapshot.phase = InstallPhase::Error;
    snapshot.code = "network";
    snapshot.message = message;
    return snapshot;
}

class DataDirectorySafety : public ::testing::Test {
  protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "data-directory-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        root = pattern;
        dataDirectory = root / "VantrellInstaller";
        fs::create_directories(dataDirectory);
        outside = root / "outside";
        fs::create_directories(outside);
    }
    void TearDown() override {
        std::error_code ignored;
        fs::remove_all(root, ignored);
    }

    EmbeddedFontSource fontSource(const fs::path& directory) const {
        EmbeddedFontSource source;
        source.cacheDirectory = directory / "installer-resources";
        source.pinnedDigest = std::string(embeddedFontDigest());
        source.compressedFont = platform::findResource("VTR_FONT");
        return source;
    }

    fs::path root;
    fs::path dataDirectory;
    fs::path outside;  // the user's own files the planted links point at
};

// A link planted under each data file's name is replaced by the written file: its target keeps
// its content, size and mode (a set-uid file's mode is never copied onto the new file), and the
// new file has the mode of its own.
TEST_F(DataDirectorySafety, PlantedLinksAreReplacedNotWrittenThrough) {
    const fs::path target = outside / "victim.sh";
    writeFile(target, "#!/bin/sh\necho victim\n");
    ASSERT_EQ(::chmod(target.c_str(), 04755), 0);
    const test_support::TreeSnapshot before = test_support::snapshotTree(outside);

    const EmbeddedFontSource font = fontSource(dataDirectory);
    ASSERT_TRUE(font.compressedFont.has_value());
    const fs::path fontPath = embeddedFontCachePath(font.cacheDirectory, font.pinnedDigest);
    fs::create_directories(font.cacheDirectory);

    struct Row {
        const char* label;
        fs::path file;
        std::function<void()> write;
        std::string expected;  // empty: any content but the target's
    };
    const fs::path picked = "/srv/big/installer-cache";
    std::wstring lastReport;
    const Row rows[] = {
        {"remembered cache location", dataDirectory / kCacheLocationFileName,
         [&] { rememberCacheDirectory(picked, dataDirectory / kCacheLocationFileName); },
         picked.string()},
        {"error report", dataDirectory / kErrorReportFileName,
         [&] { writeErrorReport(failure(L"断网"), lastReport, L"", kPlatform, dataDirectory); },
         ""},
        {"font cache", fontPath,
         [&] {
             std::wstring notice;
             EXPECT_EQ(prepareEmbeddedFont(notice, font), fontPath.wstring());
         },
         ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        fs::create_symlink(target, row.file);
        row.write();
        const fs::file_status status = fs::symlink_status(row.file);
        EXPECT_EQ(status.type(), fs::file_type::regular) << "the link was written through";
        struct stat info {};
        ASSERT_EQ(::stat(row.file.c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 07777, 0600u);
        if (!row.expected.empty()) {
            EXPECT_EQ(readFile(row.file), row.expected);
        }
        EXPECT_NE(readFile(row.file), readFile(target));
        EXPECT_TRUE(test_support::snapshotTree(outside) == before)
            << test_support::describeChanges(before, test_support::snapshotTree(outside));
    }
}

// The data directory is made private whatever the umask (umask 002 would leave it writable by
// the group), and one that another user can change is not used: nothing is written into it.
TEST_F(DataDirectorySafety, IsMadePrivateAndRefusedWhereAnotherUserCanChangeIt) {
    const fs::path made = root / "made" / "VantrellInstaller";
    const mode_t savedUmask = ::umask(002);
    const bool created = ensureDataDirectory(made);
    ::umask(savedUmask);
    ASSERT_TRUE(created);
    for (const fs::path& directory : {made.parent_path(), made}) {
        struct stat info {};
        ASSERT_EQ(::stat(directory.c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 07777, 0700u) << directory;
    }

    struct Row {
        const char* label;
        fs::path directory;
        std::function<void()> share;
    };
    const Row rows[] = {
        {"its group may write", dataDirectory,
         [&] { ASSERT_EQ(::chmod(dataDirectory.c_str(), 0775), 0); }},
        {"a directory above it others may write", root / "open" / "VantrellInstaller",
         [&] {
             fs::create_directories(root / "open");
             ASSERT_EQ(::chmod((root / "open").c_str(), 0777), 0);
         }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        row.share();
        EXPECT_FALSE(ensureDataDirectory(row.directory));
        rememberCacheDirectory("/srv/cache", row.directory / kCacheLocationFileName);
        EXPECT_FALSE(fs::exists(row.directory / kCacheLocationFileName));
    }
}

// The temporary file beside a data file gets a new unpredictable name every time (no process
// id in it), is created only where nothing exists, and never through a link: links planted at
// every name an earlier version would have used are left alone.
TEST_F(DataDirectorySafety, TemporaryNamesAreUnpredictableAndNeverFollowLinks) {
    const fs::path file = dataDirectory / "font.otf";
    const std::string pid = std::to_string(::getpid());
    const fs::path victim = outside / "root-owned.conf";
    writeFile(victim, "keep me\n");
    for (const std::string& guess :
         {"font.otf." + pid + ".tmp", ".font.otf." + pid + ".tmp", ".font.otf." + pid}) {
        fs::create_symlink(victim, dataDirectory / guess);
    }
    std::set<std::string> names;
    const std::regex shape(R"(\.font\.otf\.[0-9a-f]{16,}(\.tmp)?)");
    for (int round = 0; round < 20; ++round) {
        const fs::path temporary = writeTemporaryBeside(file, "bytes");
        ASSERT_FALSE(temporary.empty());
        const std::string name = temporary.filename().string();
        EXPECT_TRUE(std::regex_match(name, shape)) << name;
        EXPECT_EQ(name.find(pid), std::string::npos) << name;
        EXPECT_EQ(fs::symlink_status(temporary).type(), fs::file_type::regular);
        names.insert(name);
        fs::remove(temporary);
    }
    EXPECT_EQ(names.size(), 20u) << "a temporary name repeated";
    EXPECT_EQ(readFile(victim), "keep me\n");
    EXPECT_TRUE(replaceDataFile(file, "font"));
    EXPECT_EQ(readFile(file), "font");
    EXPECT_EQ(readFile(victim), "keep me\n");
}

// The data directory under a relative HOME would land below whatever the current directory is:
// nothing is written there, just as the prefix lookup refuses a relative HOME.
TEST_F(DataDirectorySafety, ARelativeHomeWritesNothingBelowTheCurrentDirectory) {
    REQUIRE_GUI_TOOLKIT();
    const char* savedHome = std::getenv("HOME");
    const std::string saved = savedHome != nullptr ? savedHome : "";
    const fs::path savedDirectory = fs::current_path();
    const wxString savedAppName = wxTheApp->GetAppName();
    const wxString savedVendorName = wxTheApp->GetVendorName();
    auto& paths = wxStandardPaths::Get();
    const auto savedLayout = paths.GetFileLayout();
    const fs::path current = root / "current";
    fs::create_directories(current);
    fs::current_path(current);
    ::setenv("HOME", "relative-home", 1);
    BuildConfiguration build;
    build.applicationName = "VantrellInstaller";
    build.vendorName = "Vantrell";
    prepareApplicationObject(*wxTheApp, build);

    EXPECT_FALSE(installerDataDirectory().is_absolute());
    EXPECT_FALSE(ensureDataDirectory(installerDataDirectory()));
    rememberCacheDirectory("/srv/big/installer-cache");
    std::wstring lastReport;
    writeErrorReport(failure(L"断网"), lastReport, L"", kPlatform, installerDataDirectory());
    std::wstring notice;
    EXPECT_EQ(prepareEmbeddedFont(notice), L"");
    EXPECT_FALSE(startupCacheDirectory().is_absolute()) << "left for the preflight to refuse";
    EXPECT_TRUE(fs::is_empty(current)) << "something was written below the current directory";

    fs::current_path(savedDirectory);
    paths.SetFileLayout(savedLayout);
    wxTheApp->SetAppName(savedAppName);
    wxTheApp->SetVendorName(savedVendorName);
    if (savedHome != nullptr) {
        ::setenv("HOME", saved.c_str(), 1);
    } else {
        ::unsetenv("HOME");
    }
}

// A second user who may write the folder holding the data directory keeps swapping the data
// directory for a link to the victim's files (which carry the data files' names) while the
// remembered location, the error report and the font cache are written again and again: none
// of the victim's files is removed, renamed, created, truncated or appended to.
TEST_F(DataDirectorySafety, LinkSwapsOfTheDataDirectoryNeverReachTheVictimsFiles) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "needs root to run the other user as a second uid";
    }
    fs::permissions(root, fs::perms(0777));  // the other user's to write, not sticky
    const fs::path victimHome = outside / "home";
    const EmbeddedFontSource realFont = fontSource(dataDirectory);
    // No font folder in the victim's home: creating it through the link would show.
    fs::create_directories(victimHome);
    writeFile(victimHome / kCacheLocationFileName, "/home/victim/cache");
    writeFile(victimHome / kErrorReportFileName, "victim's own notes");
    writeFile(victimHome / ".bashrc", "export PATH=/usr/bin\n");
    const test_support::TreeSnapshot before = test_support::snapshotTree(outside);

    long round = 0;
    const auto counts = test_support::raceAgainstLinkSwaps(
        {{dataDirectory, victimHome}}, std::chrono::milliseconds(2500), [&] {
            ++round;
            try {
                rememberCacheDirectory("/srv/cache-" + std::to_string(round),
                                       dataDirectory / kCacheLocationFileName);
                std::wstring lastReport;
                writeErrorReport(failure(L"第 " + std::to_wstring(round) + L" 次"), lastReport, L"",
                                 kPlatform, dataDirectory);
                // Removed through the directory opened without links, never through a swap.
                if (const auto fonts = platform::DirectoryHandle::open(realFont.cacheDirectory)) {
                    fonts->removeFile(
                        embeddedFontCachePath(realFont.cacheDirectory, realFont.pinnedDigest)
                            .filename());
                }
                std::wstring notice;
                prepareEmbeddedFont(notice, realFont);
            } catch (...) {
            }
        });

    EXPECT_GT(counts.swaps, 0);
    EXPECT_GT(counts.victimRounds, 0);
    const test_support::TreeSnapshot after = test_support::snapshotTree(outside);
    EXPECT_TRUE(after == before) << test_support::describeChanges(before, after);
}

}  // namespace
}  // namespace installer
