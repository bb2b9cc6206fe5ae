#include "platform/process.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>

#include "platform/support/windows_program_folder.h"

// Starting the tests' Windows programs and waiting for them, elevated (a package installer,
// whose whole exit code is its outcome) and as the invoker (the product).
namespace installer::platform {
namespace {

using test_support::WindowsProgramFolder;

std::string fileText(const std::filesystem::path& path) {
    std::ifstream file(path, std::ios::binary);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

class ProcessStartAndWait : public ::testing::Test {
  protected:
    void SetUp() override {
        installer_ = folder_.copyProgram("test-package-installer.exe", folder_.root() / "pkg");
    }
    void exitWith(std::uint32_t code) {
        std::ofstream(installer_.parent_path() / "exit-code.txt") << code;
    }
    StartOutcome start(const std::filesystem::path& program, std::wstring parameters,
                       bool elevated = true) {
        return startProcess(
            ProcessStart{program, std::move(parameters), program.parent_path(), elevated});
    }

    WindowsProgramFolder folder_;
    std::filesystem::path installer_;
};

TEST_F(ProcessStartAndWait, ExitCodesOfAnElevatedStartArriveWhole) {
    for (std::uint32_t code : {0u, 3010u, 3011u, 61002u, 0x80070652u}) {
        SCOPED_TRACE(code);
        exitWith(code);
        auto started = start(installer_, L"/S");
        ASSERT_TRUE(started.process) << started.windowsError;
        EXPECT_EQ(started.process->wait(std::nullopt), code);
        EXPECT_FALSE(started.process->waitFailed());
    }
}

TEST_F(ProcessStartAndWait, ParameterStringReachesTheProgramUnchanged) {
    const std::wstring parameters = L"/S /D=C:\\Program Files\\A&B \"q\" x\\";
    auto started = start(installer_, parameters);
    ASSERT_TRUE(started.process) << started.windowsError;
    EXPECT_EQ(started.process->wait(std::nullopt), 0u);
    // The program's path quoted, then the parameters exactly as given.
    std::string expected = "\"";
    expected += folder_.windowsText(installer_);
    expected += "\" /S /D=C:\\Program Files\\A&B \"q\" x\\\n";
    EXPECT_EQ(fileText(installer_.parent_path() / "arguments.txt"), expected);
}

TEST_F(ProcessStartAndWait, TimedWaitReportsARunningProgramAsNotEnded) {
    const auto product = folder_.copyProgram("test-product.exe", folder_.root() / "app");
    std::ofstream(product.parent_path() / "behaviour.txt") << "owned-dialog";
    auto started = start(product, L"", false);
    ASSERT_TRUE(started.process) << started.windowsError;
    EXPECT_EQ(started.process->wait(std::chrono::milliseconds(200)), std::nullopt);
    EXPECT_FALSE(started.process->waitFailed());
    // Ended from outside, it has ended: with the code the system gave it, or none to read.
    test_support::endProgram(started.process->id());
    const auto ended = started.process->wait(std::chrono::seconds(60));
    EXPECT_EQ(ended.has_value(), !started.process->waitFailed());
}

TEST_F(ProcessStartAndWait, AFileWindowsCannotRunIsABadExeFormat) {
    const auto notAProgram = installer_.parent_path() / "not-a-program.exe";
    std::ofstream(notAProgram) << "plain text";
    auto started = start(notAProgram, L"/S");
    EXPECT_FALSE(started.process);
    EXPECT_EQ(started.windowsError, 193);  // ERROR_BAD_EXE_FORMAT
}

TEST_F(ProcessStartAndWait, AMissingProgramIsFileNotFound) {
    for (const bool elevated : {true, false}) {
        SCOPED_TRACE(elevated);
        auto started = start(installer_.parent_path() / "missing.exe", L"/S", elevated);
        EXPECT_FALSE(started.process);
        EXPECT_EQ(started.windowsError, 2);
    }
    // A folder is no program either, even where the shell would open it in a window.
    auto folder = start(installer_.parent_path(), L"", true);
    EXPECT_FALSE(folder.process);
    EXPECT_EQ(folder.windowsError, 2);
}

}  // namespace
}  // namespace installer::platform
