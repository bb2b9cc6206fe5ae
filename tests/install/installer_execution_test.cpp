#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "foundation/install_directory_lock.h"
#include "foundation/preflight_error.h"
#include "foundation/sha256.h"
#include "install/exit_class.h"
#include "install/installer_execution.h"
#include "platform/paths.h"
#include "preflight/install_location_rules.h"
#include "support/initialised_wine_prefix.h"

namespace installer {
namespace {

using test_support::InitialisedWinePrefix;

// Reads in binary so line endings are compared as written. A missing file gives an empty string,
// which then fails the comparison instead of throwing.
std::string fileText(const std::filesystem::path& path) {
    std::ifstream file(path, std::ios::binary);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

// The stand-in package installer run through the exit-code runner in a real prefix.
class InstallerExecution : public ::testing::Test {
  protected:
    // Leaves startProcess alone, so a run starts a real process unless a test supplies its own
    // start. The callbacks capture the fixture, which owns run_ and so outlives them.
    void SetUp() override {
        installer_ =
            prefix_.copyProgram("test-package-installer.exe", prefix_.driveC() / "cache" / "pkg");
        // The spaces in both names matter: they show that the directory reaches the package whole
        // although it is not quoted.
        installDirectory_ = prefix_.driveC() / "Program Files" / "Vantrell Test";
        run_.installerPath = installer_;
        setInstallDirectory(installDirectory_);
        run_.productId = "kestrin-vantrell";
        run_.version = "2.4.1";
        run_.releaseArtifactLocks = [this] { ++releases_; };
        run_.started = [this] { ++starts_; };
    }
    // The directory and its Windows text, checked as package verification checks it.
    void setInstallDirectory(const std::filesystem::path& directory) {
        // Both fields must describe the same directory: the log's target is derived from the
        // native path, the command line from the checked text. Tests that change the directory
        // therefore go through here.
        run_.installDirectory = directory;
        run_.installLocation =
            checkInstallLocation(platform::windowsTextFromNative(directory).value(), "windows");
    }
    void exitWith(std::uint32_t code) {
        std::ofstream(installer_.parent_path() / "exit-code.txt") << code;
    }
    std::filesystem::path logDirectory() const {
        return prefix_.driveC() / "ProgramData" / "kestrin-vantrell-installer-logs";
    }
    // The log the package leaves when it fails; the package copies it into place while it runs.
    void leaveLog(const std::string& target) {
        // The lines end in CRLF here, while the diagnostics tests write plain LF, so both forms of
        // the log are read. The version has to equal run_.version or the log would be ignored.
        std::ofstream(installer_.parent_path() / "latest.ini")
            << "[Error]\r\nTarget=" << target << "\r\nVersion=2.4.1\r\nCode=temp-space-insufficient"
            << "\r\nMessage=临时目录空间不足。\r\n";
    }

    InitialisedWinePrefix prefix_;
    std::filesystem::path installer_, installDirectory_;
    InstallerRun run_;
    int releases_ = 0, starts_ = 0;
};

TEST_F(InstallerExecution, RunsSilentlyIntoTheInstallDirectoryAndReturnsRestartCodesWhole) {
    // Both codes are larger than a byte. Cut to the eight bits of a host exit status, 3010 would
    // arrive as 194 and 3011 as 195.
    for (std::uint32_t code : {3010u, 3011u}) {
        exitWith(code);
        const auto result = runInstaller(run_);
        EXPECT_EQ(result.exitCode, code);
        EXPECT_FALSE(result.diagnostics);
    }
    // The counters add up over both runs, so 2 means one start report and one release per run.
    EXPECT_EQ(starts_, 2);
    EXPECT_EQ(releases_, 2);
    const std::string line =
        "\"C:\\cache\\pkg\\test-package-installer.exe\" /S /D=C:\\Program Files\\Vantrell Test\n";
    EXPECT_EQ(fileText(installer_.parent_path() / "arguments.txt"), line + line);
    // The runner returns the raw code, and sorting it into a class is a separate step. Both
    // restart codes get classes other than the 4 given to failures.
    EXPECT_EQ(exitClass(3010), 1);
    EXPECT_EQ(exitClass(3011), 2);
}

TEST_F(InstallerExecution, FailedRunTakesTheLogItWroteInAProtectedDirectory) {
    exitWith(61002);
    // The log directory does not exist yet. It appears during the run, so both it and the log are
    // newer than the start.
    leaveLog(sha256Hex(directoryIdentity(installDirectory_)));
    const auto result = runInstaller(run_);
    EXPECT_EQ(result.exitCode, 61002u);
    ASSERT_TRUE(result.diagnostics);
    // The code comes from the log, not from 61002. Combining the two is left to mapInstallerExit.
    EXPECT_EQ(result.diagnostics->code, "temp-space-insufficient");
    EXPECT_EQ(result.diagnostics->message,
              "临时目录空间不足。 诊断日志：C:\\ProgramData\\kestrin-vantrell-installer-logs\\"
              "latest.ini");
}

TEST_F(InstallerExecution, FailedRunIgnoresALogAnyoneMayWrite) {
    exitWith(61002);
    leaveLog(sha256Hex(directoryIdentity(installDirectory_)));
    std::filesystem::create_directories(logDirectory());
    // Set explicitly, because a umask of 0022 would create the directory as 0755 and the log would
    // then be accepted. The log itself is the same valid one as in the test above.
    ASSERT_EQ(chmod(logDirectory().c_str(), 0777), 0);
    const auto result = runInstaller(run_);
    EXPECT_EQ(result.exitCode, 61002u);
    EXPECT_FALSE(result.diagnostics);
}

TEST_F(InstallerExecution, SuccessIgnoresEvenAValidLog) {
    // Only the exit code differs from the failed run whose log is taken, so the success alone
    // keeps the log out.
    exitWith(0);
    leaveLog(sha256Hex(directoryIdentity(installDirectory_)));
    EXPECT_FALSE(runInstaller(run_).diagnostics);
}

TEST_F(InstallerExecution, StartFailureReleasesTheLocksAndNamesTheWindowsError) {
    std::filesystem::remove(installer_);
    // Text under the program's name cannot be loaded, and Windows reports that as error 193,
    // ERROR_BAD_EXE_FORMAT. The message has to carry that number.
    std::ofstream(installer_) << "not a program";
    try {
        runInstaller(run_);
        // Without this line, a run that returned normally would pass with none of the checks in
        // the handler made.
        ADD_FAILURE() << "no failure";
    } catch (const PreflightError& error) {
        EXPECT_EQ(error.code, "install-start");
        EXPECT_STREQ(error.what(),
                     "无法启动完整安装包，Windows 错误 193。请保留此错误码，"
                     "确认系统允许执行已签名的安装包后重试。");
        EXPECT_TRUE(error.retryable);
    }
    // A start that fails is not reported as started, yet the locks are still released once, so a
    // retry does not find them held.
    EXPECT_EQ(starts_, 0);
    EXPECT_EQ(releases_, 1);
}

// The starts that give no process, which the host cannot produce (Wine has no consent prompt or
// policy), through the start the run is given. Each refusal drops the locks at once; a start that
// hands over no process keeps them, since the package may be running and reading its files.
TEST_F(InstallerExecution, StartsWithoutAProcessDropTheLocksOnlyWhenNothingRuns) {
    struct Case {
        int windowsError;
        std::string code;  // empty: the run returns exit code 1 (the user declined)
        std::string message;
        int releases;
    };
    const auto denied = [](const std::string& number) {
        return "Windows 未允许以管理员身份运行安装包（错误 " + number +
               "）。请使用有安装权限的账户；受组织管理的电脑请联系 IT。";
    };
    // Error 0 stands for a start that reports success without a handle, the one case that keeps
    // the locks. 1223 is the user cancelling, 5 access denied, 740 elevation required and 1260 a
    // block by policy.
    const std::vector<Case> cases = {
        {0, "install-start", "系统没有返回安装进程句柄。", 0},
        {1223, "", "", 1},
        {5, "authorization-denied", denied("5"), 1},
        {740, "authorization-denied", denied("740"), 1},
        {1260, "authorization-denied", denied("1260"), 1},
    };
    for (const Case& item : cases) {
        SCOPED_TRACE(item.windowsError);
        // Releases are counted per case and so start again at zero. starts_ is left to run on and
        // is checked once after the loop.
        releases_ = 0;
        int startsAsked = 0;
        // Captures this iteration's variables by reference, so the callback must not be called
        // after the iteration ends. The next case replaces it before running.
        run_.startProcess = [&](const platform::ProcessStart& start) {
            ++startsAsked;
            EXPECT_EQ(start.program, installer_);
            return platform::StartOutcome{std::nullopt, item.windowsError};
        };
        // One block checks both outcomes. A run that returns must belong to the case with an empty
        // code, and a run that throws must match its case's code, so the wrong outcome fails
        // either way.
        try {
            const auto result = runInstaller(run_);
            EXPECT_TRUE(item.code.empty());
            EXPECT_EQ(result.exitCode, 1u);
            EXPECT_FALSE(result.diagnostics);
        } catch (const PreflightError& error) {
            EXPECT_EQ(error.code, item.code);
            EXPECT_EQ(error.what(), item.message);
            EXPECT_TRUE(error.retryable);
        }
        // One request per run: a refused start is not tried again within the same call.
        EXPECT_EQ(startsAsked, 1);
        EXPECT_EQ(releases_, item.releases);
    }
    EXPECT_EQ(starts_, 0);
}

TEST_F(InstallerExecution, OverlongInstallDirectoryFailsBeforeAnythingStarts) {
    // The location is checked here, outside the try block, so the expected error has to come from
    // runInstaller itself.
    setInstallDirectory(prefix_.driveC() / std::string(901, 'a'));
    try {
        runInstaller(run_);
        ADD_FAILURE() << "no failure";
    } catch (const PreflightError& error) {
        EXPECT_EQ(error.code, "path-invalid");
    }
    EXPECT_EQ(starts_, 0);
    EXPECT_FALSE(std::filesystem::exists(installer_.parent_path() / "arguments.txt"));
}

// The location reaches the package's command line as the Windows text it was checked as: non-ASCII
// names unchanged, the directory last and unquoted. A run that carries no checked location
// starts nothing.
TEST_F(InstallerExecution, CheckedLocationIsTheCommandLinesDirectory) {
    // The emoji lies outside the basic plane and takes two UTF-16 units, so a conversion that
    // handles only single units would damage it.
    const std::filesystem::path directory = prefix_.driveC() / "Program Files" / "Vantrell企业版 😀";
    setInstallDirectory(directory);
    std::wstring parameters;
    // Keeps the parameters and then reports 1223, the user's refusal, which makes runInstaller
    // return normally without running anything.
    run_.startProcess = [&](const platform::ProcessStart& start) {
        parameters = start.parameters;
        return platform::StartOutcome{std::nullopt, 1223};
    };
    runInstaller(run_);
    EXPECT_EQ(parameters, L"/S /D=C:\\Program Files\\Vantrell企业版 😀");

    // The native directory stays set, so this shows that the run does not fall back to it.
    // Clearing the parameters lets the last check prove that the start was never called.
    run_.installLocation.reset();
    parameters.clear();
    try {
        runInstaller(run_);
        ADD_FAILURE() << "no failure";
    } catch (const PreflightError& error) {
        EXPECT_EQ(error.code, "path-invalid");
    }
    EXPECT_TRUE(parameters.empty());
}

}  // namespace
}  // namespace installer
