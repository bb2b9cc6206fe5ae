#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "platform/process.h"
#include "support/initialised_wine_prefix.h"

namespace installer::platform {
namespace {

using test_support::InitialisedWinePrefix;

std::string fileText(const std::filesystem::path& path) {
    std::ifstream file(path, std::ios::binary);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

// Windows programs started through Wine, one prefix (and wineserver) for the whole case.
class WineProcess : public ::testing::Test {
  protected:
    void SetUp() override {
        installer_ = prefix_.copyProgram("test-package-installer.exe", prefix_.driveC() / "pkg");
    }
    void exitWith(std::uint32_t code) {
        std::ofstream(installer_.parent_path() / "exit-code.txt") << code;
    }
    StartOutcome start(std::wstring parameters, bool fullExitCode = true) {
        return startProcess(ProcessStart{installer_, std::move(parameters),
                                         installer_.parent_path(), true, fullExitCode});
    }

    InitialisedWinePrefix prefix_;
    std::filesystem::path installer_;
};

TEST_F(WineProcess, ExitCodesArriveWholeThroughTheRunner) {
    for (std::uint32_t code : {0u, 3010u, 3011u, 61002u, 0x80070652u}) {
        exitWith(code);
        auto started = start(L"/S");
        ASSERT_TRUE(started.process) << started.windowsError;
        EXPECT_EQ(started.process->wait(std::nullopt), code);
        EXPECT_FALSE(started.process->waitFailed());
    }
}

TEST_F(WineProcess, DirectStartKeepsOnlyTheLowByteOfTheExitCode) {
    // Why the runner exists: Wine hands a Unix parent 3010 as 194.
    exitWith(3010);
    auto started = start(L"", false);
    ASSERT_TRUE(started.process);
    EXPECT_EQ(started.process->wait(std::nullopt), 3010u % 256);
}

TEST_F(WineProcess, ParameterStringReachesTheProgramUnchanged) {
    const std::wstring parameters = L"/S /D=C:\\Program Files\\A&B \"q\" x\\";
    auto started = start(parameters);
    ASSERT_TRUE(started.process);
    EXPECT_EQ(started.process->wait(std::nullopt), 0u);
    EXPECT_EQ(fileText(installer_.parent_path() / "arguments.txt"),
              "\"C:\\pkg\\test-package-installer.exe\" /S /D=C:\\Program Files\\A&B \"q\" x\\\n");
}

TEST_F(WineProcess, TimedWaitReportsARunningProgramAsNotEnded) {
    const auto product = prefix_.copyProgram("test-product.exe", prefix_.driveC() / "app");
    std::ofstream(product.parent_path() / "behaviour.txt") << "owned-dialog";
    auto started = startProcess(ProcessStart{product, L"", product.parent_path(), false, false});
    ASSERT_TRUE(started.process);
    EXPECT_EQ(started.process->wait(std::chrono::milliseconds(200)), std::nullopt);
    EXPECT_FALSE(started.process->waitFailed());
}

TEST_F(WineProcess, WindowsSideStartFailureCarriesTheWindowsError) {
    // A file Windows cannot run: CreateProcessW in the runner refuses it.
    const auto notAProgram = installer_.parent_path() / "not-a-program.exe";
    std::ofstream(notAProgram) << "plain text";
    auto started = startProcess(ProcessStart{notAProgram, L"/S", installer_.parent_path()});
    EXPECT_FALSE(started.process);
    EXPECT_EQ(started.windowsError, 193);  // ERROR_BAD_EXE_FORMAT
}

TEST_F(WineProcess, MissingProgramIsFileNotFound) {
    auto started = startProcess(
        ProcessStart{installer_.parent_path() / "missing.exe", L"/S", installer_.parent_path()});
    EXPECT_FALSE(started.process);
    EXPECT_EQ(started.windowsError, 2);
}

}  // namespace
}  // namespace installer::platform
