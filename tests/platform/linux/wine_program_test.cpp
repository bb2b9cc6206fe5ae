/*
 * Checks that looking up `wine` skips search path entries that depend on the working directory,
 * and that a program start is not diverted by scripts lying beside the package. Both tests plant
 * scripts that touch a marker file. The first compares just the path the lookup returns, while the
 * second starts a real program through startProcess and reads both its exit code and the marker.
 * PATH and the working directory belong to the whole process, so each test puts back what it
 * changed.
 */
#include "platform/linux/wine_program.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "platform/process.h"
#include "support/initialised_wine_prefix.h"

namespace installer::platform {
namespace {

namespace fs = std::filesystem;

// A shell script named `name` in `directory` that leaves `marker` behind when it runs.
void plantScript(const fs::path& directory, const fs::path& marker,
                 const std::string& name = "wine") {
    fs::create_directories(directory);
    // The temporary stream closes at the end of this statement, so the script is complete on disk
    // before its mode is changed.
    std::ofstream(directory / name) << "#!/bin/sh\ntouch '" << marker.string() << "'\nexit 0\n";
    ASSERT_EQ(chmod((directory / name).c_str(), 0755), 0);
}

// Sets an environment variable for the scope, then restores it.
class ScopedVariable {
  public:
    ScopedVariable(const char* name, const std::string& value) : name_(name) {
        // The old value is copied before setenv, which may invalidate the pointer getenv returned.
        // The name is kept as a bare pointer and must outlive the scope.
        if (const char* old = std::getenv(name)) {
            saved_ = old;
        }
        ::setenv(name, value.c_str(), 1);
    }
    ~ScopedVariable() {
        // An empty optional means the variable was unset before, which is restored by unsetting it
        // rather than by storing empty text.
        if (saved_) {
            ::setenv(name_, saved_->c_str(), 1);
        } else {
            ::unsetenv(name_);
        }
    }
    ScopedVariable(const ScopedVariable&) = delete;
    ScopedVariable& operator=(const ScopedVariable&) = delete;

  private:
    const char* name_;
    std::optional<std::string> saved_;
};

TEST(WineProgram, OnlyAbsoluteSearchPathEntriesAreSearched) {
    const fs::path root =
        fs::temp_directory_path() / ("vantrell-wine-path-" + std::to_string(getpid()));
    fs::remove_all(root);
    const fs::path marker = root / "planted-ran";
    plantScript(root / "work", marker);          // an empty entry reads the working directory
    plantScript(root / "work" / "bin", marker);  // a relative entry lies below it
    plantScript(root / "system", marker);        // where the real program is
    fs::create_directories(root / "empty");
    fs::create_directories(root / "notexecutable");
    // A plain stream creates the file without execute permission, and the next line makes a
    // directory called `wine`. Both have the right name, yet the lookup must go past them.
    std::ofstream(root / "notexecutable" / "wine") << "#!/bin/sh\n";
    fs::create_directories(root / "isdirectory" / "wine");

    const fs::path previous = fs::current_path();
    // From here "bin" and "." point at the planted scripts, so a lookup that honoured them would
    // find a runnable file.
    fs::current_path(root / "work");
    const std::string system = (root / "system").string();
    const struct {
        std::string searchPath;
        std::optional<fs::path> expected;
    } rows[] = {
        {"", std::nullopt},
        {":", std::nullopt},
        {".", std::nullopt},
        {"bin", std::nullopt},
        {":" + system, root / "system" / "wine"},
        {"bin:./bin:.:" + system, root / "system" / "wine"},
        {(root / "empty").string() + ":" + system, root / "system" / "wine"},
        {(root / "notexecutable").string() + ":" + (root / "isdirectory").string() + ":" + system,
         root / "system" / "wine"},
        {system + "::bin", root / "system" / "wine"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.searchPath);
        // For "bin:./bin:.:" plus the system directory, the first three entries each lead to a
        // planted script and are skipped, leaving system/wine as the answer.
        EXPECT_EQ(linux_host::findOnAbsolutePath("wine", row.searchPath), row.expected);
    }
    fs::current_path(previous);
    fs::remove_all(root);
}

TEST(WineProgram, AWineBesideThePackageNeverRunsInsteadOfWine) {
    test_support::InitialisedWinePrefix prefix;
    const fs::path installer =
        prefix.copyProgram("test-package-installer.exe", prefix.driveC() / "pkg");
    const fs::path directory = installer.parent_path();
    // The package exits with the number in this file. A planted script exits with 0, so 3010 shows
    // that the real program ran.
    std::ofstream(directory / "exit-code.txt") << 3010;
    // The package's directory is the child's working directory: an empty PATH entry and a
    // relative one ("bin") both name files there.
    const fs::path marker = prefix.prefix() / "planted-ran";
    plantScript(directory, marker);
    plantScript(directory / "bin", marker);

    const char* inherited = std::getenv("PATH");
    std::optional<StartOutcome> started;
    {
        ScopedVariable path("PATH", ":bin:" + std::string(inherited ? inherited : "/usr/bin:/bin"));
        started = startProcess(ProcessStart{installer, L"/S", directory, /*elevated=*/true});
    }
    ASSERT_TRUE(started->process) << started->windowsError;
    EXPECT_EQ(started->process->wait(std::nullopt), 3010u);
    EXPECT_FALSE(fs::exists(marker));
}

}  // namespace
}  // namespace installer::platform
