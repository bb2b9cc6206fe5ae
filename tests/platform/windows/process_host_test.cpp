#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <fstream>

#include "platform/process.h"
#include "platform/support/windows_program_folder.h"

// A program started as the invoker hands its whole 32-bit exit code to a Windows parent (the
// Linux host sees only its low byte through Wine).
namespace installer::platform {
namespace {

TEST(ProcessHost, ADirectStartGivesTheWholeExitCode) {
    test_support::WindowsProgramFolder folder;
    const auto product = folder.copyProgram("test-product.exe", folder.root() / "app");
    for (const std::uint32_t code : {0u, 3010u, 0x80070652u}) {
        SCOPED_TRACE(code);
        std::ofstream(product.parent_path() / "behaviour.txt", std::ios::trunc) << "exit " << code;
        auto started = startProcess(ProcessStart{product, L"", product.parent_path(), false});
        ASSERT_TRUE(started.process) << started.windowsError;
        EXPECT_EQ(started.process->wait(std::nullopt), code);
        EXPECT_NE(started.process->id(), 0u);
    }
}

}  // namespace
}  // namespace installer::platform
