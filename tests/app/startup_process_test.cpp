// Start-up of the real installer executables, run as child processes against throwaway Wine
// prefixes. Failure paths run without a display (a message box would wait for a click); with a
// display only paths that open no box are exercised.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/installer_process.h"
#include "support/wine_prefix_fixture.h"

namespace installer {
namespace {

using test_support::EnvironmentChanges;
using test_support::ProcessResult;
using test_support::WinePrefixFixture;

const char* const kExecutables[] = {"VantrellInstaller", "VantrellInstallerTestEntry"};

std::filesystem::path executable(const std::string& name) {
    return test_support::buildDirectory() / name;
}

// A per-user data directory of its own, so that nothing the program looks at is the real one.
class StartupProcessTest : public ::testing::Test {
  protected:
    void SetUp() override {
        if (test_support::buildDirectory().empty()) {
            GTEST_SKIP() << "VANTRELL_BUILD_DIR is not set (run through ctest)";
        }
        for (const char* name : kExecutables) {
            ASSERT_TRUE(std::filesystem::exists(executable(name))) << executable(name);
        }
        // In a sanitizer build the leak checker decides the exit status; fontconfig keeps its
        // caches until exit, which is not ours to free.
        std::ofstream(leakSuppressions()) << "leak:libfontconfig.so\n";
    }

    std::filesystem::path leakSuppressions() const {
        return prefix.prefix() / "leak-suppressions.txt";
    }

    EnvironmentChanges environment(bool withDisplay) const {
        EnvironmentChanges changes{
            {"WINEPREFIX", prefix.prefix().string()},
            {"XDG_DATA_HOME", (prefix.prefix() / "xdg-data").string()},
            {"NO_AT_BRIDGE", "1"},
            {"WAYLAND_DISPLAY", std::nullopt},
            {"LSAN_OPTIONS", "suppressions=" + leakSuppressions().string()},
        };
        if (!withDisplay) {
            changes["DISPLAY"] = std::nullopt;
        }
        return changes;
    }

    ProcessResult runWithoutDisplay(const std::string& name) const {
        return test_support::runProcess(executable(name), {}, environment(false));
    }

    WinePrefixFixture prefix;
};

bool displayAvailable() {
    const char* display = std::getenv("DISPLAY");
    return display != nullptr && *display != '\0';
}

constexpr const char* kTooOldWindows =
    "[Software\\\\Microsoft\\\\Windows NT\\\\CurrentVersion] 1797258075\n"
    "\"CurrentBuildNumber\"=\"7601\"\n"
    "\"CurrentVersion\"=\"6.1\"\n"
    "\n"
    "[Software\\\\Microsoft\\\\Windows\\\\CurrentVersion] 1797257991\n"
    "\"ProgramFilesDir\"=\"C:\\\\Program Files\"\n";

TEST_F(StartupProcessTest, AnyArgumentEndsTheProgramSilentlyWithTheStartupFailureCode) {
    prefix.writeSystemRegistry(WinePrefixFixture::kWindows10);
    const std::vector<std::vector<std::string>> argumentLists = {
        {"--anything"}, {""}, {"/S"}, {"--display=:0"}, {"--help"}, {"a", "b"}};
    for (const char* name : kExecutables) {
        for (const bool withDisplay : {false, true}) {
            if (withDisplay && !displayAvailable()) {
                continue;
            }
            for (const std::vector<std::string>& arguments : argumentLists) {
                SCOPED_TRACE(std::string(name) +
                             (withDisplay ? " with display, " : " without display, ") +
                             "first argument \"" + arguments.front() + "\"");
                const ProcessResult result =
                    test_support::runProcess(executable(name), arguments, environment(withDisplay));
                ASSERT_TRUE(result.exited) << "timed out: " << result.timedOut;
                EXPECT_EQ(result.status, 255);
                EXPECT_EQ(result.output, "");
                EXPECT_EQ(result.errors, "");
            }
        }
    }
}

TEST_F(StartupProcessTest, MachineProbeFailuresEndStartupWithTheirMessage) {
    struct Case {
        const char* label;
        std::string systemRegistry;  // empty: no system.reg at all
        std::string expectedError;
    };
    const std::vector<Case> cases = {
        {"prefix without registry", "", "无法读取 Windows 版本。\n"},
        {"registry without version values",
         "[Software\\\\Microsoft\\\\Windows\\\\CurrentVersion] 1797257991\n"
         "\"ProgramFilesDir\"=\"C:\\\\Program Files\"\n",
         "无法读取 Windows 版本。\n"},
        {"32-bit prefix",
         "WINE REGISTRY Version 2\n;; 32-bit\n\n#arch=win32\n\n" +
             std::string(WinePrefixFixture::kWindows10),
         "当前系统架构不受支持。请选择运行 64 位 Windows 的 Intel 或 AMD 电脑。\n"},
    };
    for (const Case& row : cases) {
        std::filesystem::remove(prefix.prefix() / "system.reg");
        if (!row.systemRegistry.empty()) {
            prefix.writeSystemRegistry(row.systemRegistry);
        }
        for (const char* name : kExecutables) {
            SCOPED_TRACE(std::string(row.label) + ", " + name);
            const ProcessResult result = runWithoutDisplay(name);
            ASSERT_TRUE(result.exited) << "timed out: " << result.timedOut;
            EXPECT_EQ(result.status, 255);
            EXPECT_EQ(result.output, "");
            EXPECT_EQ(result.errors, row.expectedError);
        }
    }
}

TEST_F(StartupProcessTest, MissingProgramFilesFolderEndsStartup) {
    // A readable Windows 10 without the program-files entry: the install location cannot be
    // decided.
    std::string registry(WinePrefixFixture::kWindows10);
    const std::string entry = "\"ProgramFilesDir\"=\"C:\\\\Program Files\"\n";
    registry.erase(registry.find(entry), entry.size());
    prefix.writeSystemRegistry(registry);
    const ProcessResult result = runWithoutDisplay("VantrellInstaller");
    ASSERT_TRUE(result.exited);
    EXPECT_EQ(result.status, 255);
    EXPECT_EQ(result.errors, "无法取得系统安装目录\n");
}

TEST_F(StartupProcessTest, WithoutDisplayPassingChecksStillEndWithTheStartupFailureCode) {
    // An old Windows is the preflight's to refuse, not start-up's: start-up gets as far as the
    // window, which cannot open.
    for (const char* registry : {WinePrefixFixture::kWindows10.data(), kTooOldWindows}) {
        prefix.writeSystemRegistry(registry);
        for (const char* name : kExecutables) {
            SCOPED_TRACE(name);
            const ProcessResult result = runWithoutDisplay(name);
            ASSERT_TRUE(result.exited);
            EXPECT_EQ(result.status, 255);
            EXPECT_EQ(result.output, "");
            EXPECT_EQ(result.errors, "无法打开图形显示，安装程序界面无法显示。\n");
        }
    }
}

// The port the test entry was built with, from the build's cache.
std::string testEntryPort() {
    std::ifstream cache(test_support::buildDirectory() / "CMakeCache.txt");
    std::string line;
    while (std::getline(cache, line)) {
        if (line.starts_with("VANTRELL_TEST_ENTRY_PORT:")) {
            return line.substr(line.find('=') + 1);
        }
    }
    return "";
}

TEST_F(StartupProcessTest, WithDisplayAStartupThatPassesEndsWithTheFailureCodeOfTheRun) {
    if (!displayAvailable()) {
        GTEST_SKIP() << "no display (run under xvfb-run)";
    }
    prefix.writeSystemRegistry(WinePrefixFixture::kWindows10);
    const std::string port = testEntryPort();
    ASSERT_FALSE(port.empty());
    struct Case {
        const char* name;
        std::string feed;
    };
    const Case cases[] = {
        {"VantrellInstaller", "https://download.vantrell.example/installer/prod/stable.json"},
        {"VantrellInstallerTestEntry", "http://127.0.0.1:" + port + "/installer/prod/stable.json"},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        const ProcessResult result =
            test_support::runProcess(executable(row.name), {}, environment(true));
        ASSERT_TRUE(result.exited) << "timed out: " << result.timedOut;
        // The event loop ends with 0 and the application's own code, 2, becomes the status.
        EXPECT_EQ(result.status, 2);
        EXPECT_EQ(result.output, "");
        EXPECT_NE(result.errors.find("安装位置 C:\\Program Files\\Vantrell企业版"),
                  std::string::npos)
            << result.errors;
        EXPECT_NE(result.errors.find("Windows 10.0.18362 x64"), std::string::npos) << result.errors;
        EXPECT_NE(result.errors.find("版本清单 " + row.feed + "）"), std::string::npos)
            << result.errors;
        EXPECT_NE(result.errors.find("尚未包含安装窗口"), std::string::npos) << result.errors;
    }
}

}  // namespace
}  // namespace installer
