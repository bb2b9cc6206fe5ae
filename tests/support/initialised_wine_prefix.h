#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace installer::test_support {

// A real Wine prefix, initialised by wineboot and set to Windows 10, for tests that run Windows
// programs through Wine. The first fixture of a build tree makes a template prefix once (about
// half a minute) under the build directory, holding a lock file so that parallel test processes
// wait for one another instead of initialising twice; every fixture then copies the template to
// a fresh temporary directory (the system directory's files as hard links, which keeps a copy
// cheap) and points WINEPREFIX at the copy. Destruction stops the
// copy's wineserver, deletes the copy and restores WINEPREFIX.
//
//   InitialisedWinePrefix prefix;
//   auto installer = prefix.copyProgram("test-package-installer.exe", prefix.driveC() / "pkg");
//
// Not thread-safe (it changes the process environment); one fixture at a time.
class InitialisedWinePrefix {
  public:
    InitialisedWinePrefix();
    ~InitialisedWinePrefix();
    InitialisedWinePrefix(const InitialisedWinePrefix&) = delete;
    InitialisedWinePrefix& operator=(const InitialisedWinePrefix&) = delete;

    const std::filesystem::path& prefix() const { return prefix_; }
    std::filesystem::path driveC() const { return prefix_ / "drive_c"; }

    // Copies one of the tests' Windows programs (built beside the tests) into directory (created
    // when missing) under the name given, or its own name. Returns the copy's path.
    std::filesystem::path copyProgram(const std::string& program,
                                      const std::filesystem::path& directory,
                                      const std::string& name = {}) const;

    // Waits until the copy's wineserver has ended (and so written the registry files).
    void waitForWineserver() const;

  private:
    std::filesystem::path prefix_;
    std::optional<std::string> savedWinePrefix_;
};

// Runs argv (argv[0] looked up on PATH) with extra "NAME=value" environment entries and waits;
// the exit status, or -1 when it could not be run. Output goes to the test's standard error.
int runToEnd(const std::vector<std::string>& argv, const std::vector<std::string>& environment);

}  // namespace installer::test_support
