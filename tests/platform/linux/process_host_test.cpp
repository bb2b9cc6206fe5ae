// What only the Linux host shows when it runs Windows programs through Wine: a direct start
// hands back only the low byte of an exit code, and a kernel without process descriptors.
#include <gtest/gtest.h>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstddef>
#include <cstdint>
#include <fstream>
#include <optional>
#include <string>

#include "platform/process.h"
#include "support/child_process.h"
#include "support/initialised_wine_prefix.h"

namespace installer::platform {
namespace {

using test_support::ChildProcess;
using test_support::InitialisedWinePrefix;

// Makes pidfd_open fail with EPERM for this process and everything it starts, as a container's
// seccomp profile written before the call existed does. True when the filter is in place.
bool refusePidfdOpen() {
#if defined(__x86_64__) || defined(__aarch64__)
#if defined(__x86_64__)
    constexpr std::uint32_t kArchitecture = AUDIT_ARCH_X86_64;
#else
    constexpr std::uint32_t kArchitecture = AUDIT_ARCH_AARCH64;
#endif
    sock_filter filter[] = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, kArchitecture, 1, 0),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_pidfd_open, 0, 1),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | (EPERM & SECCOMP_RET_DATA)),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
    };
    sock_fprog program{static_cast<unsigned short>(std::size(filter)), filter};
    return prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 &&
           prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) == 0 &&
           syscall(SYS_pidfd_open, getpid(), 0) < 0 && errno == EPERM;
#else
    return false;
#endif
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
    StartOutcome start(std::wstring parameters, bool elevated = true) {
        return start(installer_, std::move(parameters), elevated);
    }
    StartOutcome start(const std::filesystem::path& program, std::wstring parameters,
                       bool elevated = true) {
        return startProcess(
            ProcessStart{program, std::move(parameters), installer_.parent_path(), elevated});
    }

    InitialisedWinePrefix prefix_;
    std::filesystem::path installer_;
};

TEST_F(WineProcess, DirectStartKeepsOnlyTheLowByteOfTheExitCode) {
    // Why elevated starts go through the runner: Wine hands a Unix parent 3010 as 194.
    exitWith(3010);
    auto started = start(L"", false);
    ASSERT_TRUE(started.process);
    EXPECT_EQ(started.process->wait(std::nullopt), 3010u % 256);
}

// Where pidfd_open is refused, a started program is still a started program: it is kept, its
// end is waited for with and without a time limit, and its exit code arrives. (Reporting it as
// not started made the install release its holds while the package ran, and the launch start a
// second copy.) Run in a forked child, so that the filter binds only that child and its programs.
TEST_F(WineProcess, ProgramsAreKeptAndWaitedForWithoutAProcessDescriptor) {
    const auto product = prefix_.copyProgram("test-product.exe", prefix_.driveC() / "app");
    std::ofstream(product.parent_path() / "behaviour.txt") << "owned-dialog";
    exitWith(3010);
    ChildProcess child = ChildProcess::fork([&](int output) {
        auto say = [output](const std::string& line) {
            const std::string text = line + "\n";
            (void)!::write(output, text.data(), text.size());
        };
        if (!refusePidfdOpen()) {
            say("no seccomp filter");
            return;
        }
        say("pidfd_open refused");
        // The runner: whole exit code, timed waits until it ends.
        auto installer = start(L"/S");
        if (!installer.process) {
            say("installer not started: " + std::to_string(installer.windowsError));
            return;
        }
        std::optional<std::uint32_t> code;
        for (int poll = 0; poll < 600 && !code && !installer.process->waitFailed(); ++poll) {
            code = installer.process->wait(std::chrono::milliseconds(100));
        }
        say("installer " + (code ? std::to_string(*code) : std::string("failed")));
        // A direct start still running: a timed wait says so, and a wait is no failure.
        auto running = startProcess(ProcessStart{product, L"", product.parent_path(), false});
        if (!running.process) {
            say("product not started: " + std::to_string(running.windowsError));
            return;
        }
        const auto none = running.process->wait(std::chrono::milliseconds(300));
        say(std::string("product ") + (none ? "ended" : "running") +
            (running.process->waitFailed() ? " failed" : ""));
        // Killed, it has ended without an exit code to read.
        ::kill(static_cast<pid_t>(running.process->id()), SIGKILL);
        const auto killed = running.process->wait(std::chrono::seconds(60));
        say(std::string("product ") +
            (!killed && running.process->waitFailed() ? "ended without a code" : "not ended"));
    });
    const std::string filter = child.readOutputLine(std::chrono::seconds(120));
    if (filter == "no seccomp filter") {
        GTEST_SKIP() << "this system does not let a process install a seccomp filter";
    }
    ASSERT_EQ(filter, "pidfd_open refused");
    EXPECT_EQ(child.readOutputLine(std::chrono::seconds(120)), "installer 3010");
    EXPECT_EQ(child.readOutputLine(std::chrono::seconds(120)), "product running");
    EXPECT_EQ(child.readOutputLine(std::chrono::seconds(120)), "product ended without a code");
    EXPECT_EQ(child.wait(), 0);
}

}  // namespace
}  // namespace installer::platform
