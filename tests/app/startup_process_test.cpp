// Start-up of the real installer executables, run as child processes against throwaway Wine
// prefixes. Failure paths run without a display (a message box would wait for a click); with a
// display only paths that open no box are exercised, and the window is looked at from outside
// with the X tools.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "platform/resources.h"
#include "support/child_process.h"
#include "support/refusing_port.h"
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
            {"LSAN_OPTIONS",
             "suppressions=" + leakSuppressions().string() + ":print_suppressions=0"},
        };
        if (!withDisplay) {
            changes["DISPLAY"] = std::nullopt;
        }
        // The test entry talks to a port of this test's own, never the one a demo may be using.
        changes["VANTRELL_TEST_ENTRY_PORT"] = std::to_string(releasePort);
        return changes;
    }

    // The port the test entry's release origin uses: bound and refusing unless a test listens
    // there itself.
    test_support::RefusingPort refusingPort;
    int releasePort = refusingPort.port();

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

// The X window id of the top-level window titled `title` that process `owner` shows, empty when
// there is none. The owner is checked because a window of an earlier, ended process may still
// be listed for a moment.
std::string windowId(const std::string& title, pid_t owner) {
    const ProcessResult tree = test_support::runProcess("/usr/bin/xwininfo", {"-root", "-tree"}, {},
                                                        std::chrono::seconds(10));
    std::istringstream lines(tree.output);
    std::string line;
    while (std::getline(lines, line)) {
        if (line.find("\"" + title + "\":") == std::string::npos) {
            continue;
        }
        std::istringstream fields(line);
        std::string id;
        fields >> id;
        const ProcessResult pid = test_support::runProcess(
            "/usr/bin/xprop", {"-id", id, "_NET_WM_PID"}, {}, std::chrono::seconds(10));
        if (pid.output.find("= " + std::to_string(owner) + "\n") != std::string::npos) {
            return id;
        }
    }
    return "";
}

TEST_F(StartupProcessTest, WithDisplayAStartupThatPassesShowsTheWindowAndKeepsRunning) {
    if (!displayAvailable()) {
        GTEST_SKIP() << "no display (run under xvfb-run)";
    }
    if (!std::filesystem::exists("/usr/bin/xwininfo") ||
        !std::filesystem::exists("/usr/bin/xprop")) {
        GTEST_SKIP() << "xwininfo and xprop are needed to look at the window";
    }
    // Only the test entry runs here: its manifest fetch goes to 127.0.0.1, and nothing listens
    // there, so the fetch fails quietly in the background (no run was asked for) and the window
    // stays on the location page.
    prefix.writeSystemRegistry(WinePrefixFixture::kWindows10);
    std::string shownWindow;
    const ProcessResult result =
        test_support::runProcess(executable("VantrellInstallerTestEntry"), {}, environment(true),
                                 std::chrono::seconds(60), [&](pid_t child) {
                                     shownWindow = windowId("Vantrell企业版安装器", child);
                                     return !shownWindow.empty();
                                 });
    // Still running with its window open when it was told to stop: it neither ended on its own
    // nor waited behind a message box (that would have timed out without a window).
    EXPECT_TRUE(result.terminated) << "status " << result.status << ": " << result.errors;
    EXPECT_FALSE(result.exited) << "status " << result.status << ": " << result.errors;
    EXPECT_FALSE(result.timedOut);
    EXPECT_EQ(result.output, "");
    EXPECT_EQ(result.errors, "");
    ASSERT_FALSE(shownWindow.empty());
}

// Listens on 127.0.0.1 on a port the system chooses and never accepts: a client connects (the
// kernel completes the handshake), sends its request and waits for an answer that does not come.
class SilentListener {
  public:
    SilentListener() {
        socket_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        const int reuse = 1;
        setsockopt(socket_, SOL_SOCKET, SO_REUSEADDR, &reuse, sizeof reuse);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        listening_ = socket_ >= 0 &&
                     bind(socket_, reinterpret_cast<const sockaddr*>(&address), length) == 0 &&
                     listen(socket_, 8) == 0 &&
                     getsockname(socket_, reinterpret_cast<sockaddr*>(&address), &length) == 0;
        port_ = ntohs(address.sin_port);
    }
    ~SilentListener() {
        if (socket_ >= 0) {
            close(socket_);
        }
    }
    SilentListener(const SilentListener&) = delete;
    SilentListener& operator=(const SilentListener&) = delete;

    bool listening() const { return listening_; }
    int port() const { return port_; }
    // True when a client connected (its connection is waiting to be accepted).
    bool wasConnected() const {
        pollfd pending{socket_, POLLIN, 0};
        return poll(&pending, 1, 0) == 1;
    }

  private:
    int socket_ = -1;
    int port_ = 0;
    bool listening_ = false;
};

TEST_F(StartupProcessTest, ClosingTheWindowOnTheLocationPageEndsWithTheCancelCode) {
    if (!displayAvailable()) {
        GTEST_SKIP() << "no display (run under xvfb-run)";
    }
    if (!std::filesystem::exists("/usr/bin/xwininfo") ||
        !std::filesystem::exists("/usr/bin/xprop")) {
        GTEST_SKIP() << "xwininfo and xprop are needed to find the window";
    }
    ASSERT_TRUE(std::filesystem::exists(executable("tests/close_window")));
    prefix.writeSystemRegistry(WinePrefixFixture::kWindows10);
    for (const bool fetchStillRunning : {false, true}) {
        SCOPED_TRACE(fetchStillRunning ? "the manifest fetch still waits for an answer"
                                       : "the manifest fetch has already failed");
        std::optional<SilentListener> server;
        releasePort = refusingPort.port();
        if (fetchStillRunning) {
            server.emplace();
            ASSERT_TRUE(server->listening());
            releasePort = server->port();
        }
        bool closeSent = false;
        const ProcessResult result = test_support::runProcess(
            executable("VantrellInstallerTestEntry"), {}, environment(true),
            std::chrono::seconds(60), [&](pid_t child) {
                const std::string id =
                    closeSent ? std::string() : windowId("Vantrell企业版安装器", child);
                if (!id.empty()) {
                    // The window manager's close button, as the user presses it.
                    const ProcessResult sent = test_support::runProcess(
                        executable("tests/close_window"), {id}, {}, std::chrono::seconds(10));
                    closeSent = sent.exited && sent.status == 0;
                }
                return false;
            });
        ASSERT_TRUE(closeSent);
        // A refused close that never came back would leave the window open until the timeout.
        ASSERT_TRUE(result.exited) << "timed out: " << result.timedOut;
        EXPECT_EQ(result.status, 1) << result.errors;
        EXPECT_EQ(result.output, "");
        EXPECT_EQ(result.errors, "");
        if (server) {
            EXPECT_TRUE(server->wasConnected());
        }
    }
}

TEST_F(StartupProcessTest, TheShownWindowCarriesEveryIconSize) {
    if (!displayAvailable()) {
        GTEST_SKIP() << "no display (run under xvfb-run)";
    }
    if (!std::filesystem::exists("/usr/bin/xwininfo") ||
        !std::filesystem::exists("/usr/bin/xprop")) {
        GTEST_SKIP() << "xwininfo and xprop are needed to look at the window";
    }
    prefix.writeSystemRegistry(WinePrefixFixture::kWindows10);
    std::string icons;
    const ProcessResult result = test_support::runProcess(
        executable("VantrellInstallerTestEntry"), {}, environment(true), std::chrono::seconds(60),
        [&](pid_t child) {
            const std::string id = windowId("Vantrell企业版安装器", child);
            if (id.empty()) {
                return false;
            }
            icons = test_support::runProcess("/usr/bin/xprop", {"-id", id, "_NET_WM_ICON"}, {},
                                             std::chrono::seconds(10))
                        .output;
            return true;
        });
    ASSERT_TRUE(result.terminated) << result.errors;
    ASSERT_FALSE(platform::findIconGroup("IDI_ICON1").empty());
    // Every size of the icon group that the X property can carry (the toolkit leaves out the
    // 256-pixel one there, as too large for a window property).
    for (const char* size : {"16 x 16", "32 x 32", "48 x 48"}) {
        SCOPED_TRACE(size);
        EXPECT_NE(icons.find(std::string("Icon (") + size + ")"), std::string::npos)
            << icons.substr(0, 200);
    }
}

}  // namespace
}  // namespace installer
