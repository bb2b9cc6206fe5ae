/*
 * Checks two start-up helpers that set environment variables for the desktop toolkit:
 * GSETTINGS_BACKEND becomes memory when there is no session bus, and GDK_GL becomes disable. Each
 * case prepares its variables in a child process, calls the helper there, reads the variable back
 * and returns it as a string for the parent to compare. A value the user had already set must come
 * back unchanged.
 */
#include "platform/desktop_settings.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "support/unprivileged_child.h"

namespace installer::platform {
namespace {

namespace fs = std::filesystem;

struct Environment {
    const char* busAddress;  // nullptr: unset
    bool busSocket;          // $XDG_RUNTIME_DIR/bus is a listening socket
    const char* backend;     // GSETTINGS_BACKEND before the call; nullptr: unset
};

// GSETTINGS_BACKEND after the call, in a child process so the test's environment stays as it is.
std::string backendAfterCall(const Environment& environment, const fs::path& runtime) {
    return test_support::runInChildProcess([&] {
        fs::create_directories(runtime);
        if (environment.busSocket) {
            const int listener = socket(AF_UNIX, SOCK_STREAM, 0);
            sockaddr_un address{};
            address.sun_family = AF_UNIX;
            const std::string path = (runtime / "bus").string();
            // The address starts zeroed and the copy leaves out the last byte, so the path stays
            // terminated.
            std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
            // The child reports a failed bind through its result, which matches no expected value
            // and so fails the row in the parent.
            if (bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
                return std::string("no socket");
            }
        }
        // The variables are removed explicitly because a desktop session running the tests may
        // have set them, and its values would then decide the row.
        environment.busAddress != nullptr
            ? setenv("DBUS_SESSION_BUS_ADDRESS", environment.busAddress, 1)
            : unsetenv("DBUS_SESSION_BUS_ADDRESS");
        environment.backend != nullptr ? setenv("GSETTINGS_BACKEND", environment.backend, 1)
                                       : unsetenv("GSETTINGS_BACKEND");
        // Pointing this at the row's own directory keeps the session's real bus socket out of the
        // lookup.
        setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
        quietDesktopSettingsWithoutSessionBus();
        const char* backend = std::getenv("GSETTINGS_BACKEND");
        return std::string(backend != nullptr ? backend : "(unset)");
    });
}

TEST(DesktopSettings, OnlyAProcessWithoutSessionBusKeepsItsSettingsInMemory) {
    const fs::path base =
        fs::temp_directory_path() / ("desktop-settings-" + std::to_string(getpid()));
    // An address that is set but empty counts as no bus, and a backend the user chose stays even
    // without a bus.
    const struct {
        const char* label;
        Environment environment;
        const char* expected;
    } cases[] = {
        {"no bus at all", {nullptr, false, nullptr}, "memory"},
        {"an empty bus address", {"", false, nullptr}, "memory"},
        {"a bus address", {"unix:path=/run/user/1000/bus", false, nullptr}, "(unset)"},
        {"the user's bus socket", {nullptr, true, nullptr}, "(unset)"},
        {"a store the user chose", {nullptr, false, "keyfile"}, "keyfile"},
    };
    int index = 0;
    for (const auto& row : cases) {
        SCOPED_TRACE(row.label);
        // Each row gets its own numbered directory. The socket file made for the fourth row stays
        // in directory 3 until the end, and in a shared directory it would be there for the row
        // after it.
        EXPECT_EQ(backendAfterCall(row.environment, base / std::to_string(index++)), row.expected);
    }
    fs::remove_all(base);
}

// The toolkit is kept off OpenGL unless the user chose otherwise; checked in a child process so
// the test's environment stays as it is.
TEST(KeepToolkitOffOpenGl, DisablesOpenGlUnlessTheUserChose) {
    // The cast gives the list a single element type, which the loop needs to deduce it. An empty
    // string is a value the user set, so it must stay empty and not become disable.
    for (const char* chosen : {static_cast<const char*>(nullptr), "always", ""}) {
        SCOPED_TRACE(chosen == nullptr ? "(unset)" : chosen);
        const std::string after = test_support::runInChildProcess([chosen] {
            chosen != nullptr ? setenv("GDK_GL", chosen, 1) : unsetenv("GDK_GL");
            keepToolkitOffOpenGl();
            const char* value = std::getenv("GDK_GL");
            return std::string(value != nullptr ? value : "(unset)");
        });
        EXPECT_EQ(after, chosen == nullptr ? std::string("disable") : std::string(chosen));
    }
}

}  // namespace
}  // namespace installer::platform
