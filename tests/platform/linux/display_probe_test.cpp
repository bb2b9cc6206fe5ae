// The display probe that decides whether the toolkit can start, on the Linux host: X11 or Wayland.
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>

#include "platform/display.h"

namespace installer::platform {
namespace {

// Sets or removes an environment variable for the test's lifetime.
class ScopedVariable {
  public:
    ScopedVariable(const char* name, std::optional<std::string> value) : name_(name) {
        // The value is copied into a string because the setenv below may invalidate the pointer
        // getenv returned.
        if (const char* saved = std::getenv(name)) {
            saved_ = saved;
        }
        if (value) {
            setenv(name, value->c_str(), 1);
        } else {
            unsetenv(name);
        }
    }
    // Restoring keeps an unset variable apart from an empty one. Several of these objects in a
    // scope are undone in reverse order.
    ~ScopedVariable() {
        if (saved_) {
            setenv(name_, saved_->c_str(), 1);
        } else {
            unsetenv(name_);
        }
    }

  private:
    // Only the pointer is kept, so the name has to outlive the object; the tests pass string
    // literals.
    const char* name_;
    std::optional<std::string> saved_;
};

// A listening Unix socket standing in for a Wayland compositor.
class ListeningSocket {
  public:
    // A failure is not thrown but kept in listening_, which the test has to check before it relies
    // on the socket.
    explicit ListeningSocket(const std::filesystem::path& path) : path_(path) {
        fd_ = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strncpy(address.sun_path, path.c_str(), sizeof(address.sun_path) - 1);
        // The steps run in this order and stop at the first failure. No one calls accept: the
        // backlog lets a client's connect succeed while it waits in the queue.
        listening_ = fd_ >= 0 &&
                     bind(fd_, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) == 0 &&
                     listen(fd_, 4) == 0;
    }
    ~ListeningSocket() {
        if (fd_ >= 0) {
            close(fd_);
        }
        // Closing a Unix socket leaves its file behind, and a later bind to the same path would
        // fail.
        std::filesystem::remove(path_);
    }
    bool listening() const { return listening_; }

  private:
    std::filesystem::path path_;
    int fd_ = -1;
    bool listening_ = false;
};

TEST(DisplayProbe, NoDisplayIsReportedWithoutTheToolkit) {
    const std::filesystem::path directory = std::filesystem::temp_directory_path();
    struct Case {
        const char* label;
        std::optional<std::string> display;
        std::optional<std::string> wayland;
    };
    // Empty variables count as unset. The Wayland row gives an absolute path, so it does not
    // depend on XDG_RUNTIME_DIR.
    const Case cases[] = {
        {"neither variable", std::nullopt, std::nullopt},
        {"empty variables", "", ""},
        {"X display nobody serves", ":9371", std::nullopt},
        {"Wayland socket that does not exist", std::nullopt,
         (directory / "vantrell-no-such-compositor").string()},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.label);
        // Both variables are set or removed in each row, otherwise the display of the session
        // running the tests could answer. They are restored at the end of each pass.
        const ScopedVariable display("DISPLAY", row.display);
        const ScopedVariable wayland("WAYLAND_DISPLAY", row.wayland);
        EXPECT_FALSE(DisplayProbe().available());
    }
}

TEST(DisplayProbe, AnswersForAListeningWaylandCompositor) {
    const std::filesystem::path runtime = std::filesystem::temp_directory_path();
    // The process id keeps test runs at the same time from binding the same path.
    const std::string name = "vantrell-test-wayland-" + std::to_string(getpid());
    const ListeningSocket compositor(runtime / name);
    ASSERT_TRUE(compositor.listening());
    // With DISPLAY gone, a positive answer can only come from the Wayland socket.
    const ScopedVariable display("DISPLAY", std::nullopt);
    {
        // A name relative to XDG_RUNTIME_DIR, as compositors set it.
        const ScopedVariable directory("XDG_RUNTIME_DIR", runtime.string());
        const ScopedVariable wayland("WAYLAND_DISPLAY", name);
        EXPECT_TRUE(DisplayProbe().available());
    }
    {
        const ScopedVariable directory("XDG_RUNTIME_DIR", std::nullopt);
        // The socket still listens under the same name, but a relative name cannot be found
        // without the runtime directory, so the probe must say no.
        const ScopedVariable wayland("WAYLAND_DISPLAY", name);
        EXPECT_FALSE(DisplayProbe().available());
    }
}

TEST(DisplayProbe, AnswersForTheRunningXServer) {
    const char* display = std::getenv("DISPLAY");
    // A machine without an X server skips this test, as there is nothing to connect to.
    if (display == nullptr || *display == '\0') {
        GTEST_SKIP() << "no X display (run under xvfb-run)";
    }
    // Removing the Wayland variable makes sure the answer comes from the X server.
    const ScopedVariable wayland("WAYLAND_DISPLAY", std::nullopt);
    EXPECT_TRUE(DisplayProbe().available());
}

}  // namespace
}  // namespace installer::platform
