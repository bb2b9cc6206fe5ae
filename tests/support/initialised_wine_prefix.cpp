/*
 * Gives a test its own Wine prefix by building one template per build tree and copying it. The
 * constructor runs makeTemplateOnce() under a file lock, copies the result into a new temporary
 * directory and only then sets WINEPREFIX; the destructor stops the wineserver before it deletes
 * the copy. The Wine commands go through runToEnd(), with quietWine() naming the prefix, so they
 * do not depend on the WINEPREFIX of the test process.
 */
#include "support/initialised_wine_prefix.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <stdexcept>
#include <system_error>

extern char** environ;

namespace installer::test_support {

namespace {

const std::filesystem::path kTemplate = VANTRELL_WINE_TEMPLATE_PREFIX;
const std::filesystem::path kPrograms = VANTRELL_WINDOWS_TEST_PROGRAMS;

// The empty override for mscoree and mshtml disables both DLLs, which keeps wineboot from offering
// to install Mono and Gecko.
std::vector<std::string> quietWine(const std::filesystem::path& prefix) {
    return {"WINEPREFIX=" + prefix.string(), "WINEDEBUG=-all", "WINEDLLOVERRIDES=mscoree,mshtml="};
}

void makeTemplateOnce() {
    const auto lockPath = kTemplate.string() + ".lock";
    // The lock file lies beside the template, since remove_all(kTemplate) would delete one inside
    // it. O_CLOEXEC keeps the descriptor out of the spawned Wine processes: a flock lasts while
    // any copy of the descriptor is open, so a lingering wineserver would keep other tests
    // waiting.
    const int lock = open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (lock < 0 || flock(lock, LOCK_EX) != 0) {
        throw std::system_error(errno, std::generic_category(), "lock " + lockPath);
    }
    // The marker is created last. A template whose setup failed or was interrupted lacks it, and
    // the next call deletes that template and starts again.
    const auto complete = kTemplate / ".vantrell-template-complete";
    if (!std::filesystem::exists(complete)) {
        std::filesystem::remove_all(kTemplate);
        // The commands run in order and stop at the first failure. The final wineserver -w matters
        // because the server writes the registry files as it ends; a copy taken earlier could miss
        // them.
        const auto environment = quietWine(kTemplate);
        // No display is needed: without DISPLAY wineboot shows nothing and asks nothing.
        if (runToEnd({"env", "-u", "DISPLAY", "wineboot", "-i"}, environment) != 0 ||
            runToEnd({"wine", "winecfg", "-v", "win10"}, environment) != 0 ||
            runToEnd({"wineserver", "-w"}, environment) != 0) {
            close(lock);
            throw std::runtime_error("cannot initialise the template Wine prefix");
        }
        std::filesystem::create_directory(complete);
    }
    close(lock);
}

// Copies the template. The system directory's files are hard links to the template's: Wine only
// rewrites them when it updates a prefix made by another Wine version, never while tests run,
// and copying them would cost every copy some 600 MB and most of its time. Where the temporary
// directory lies on another file system than the build tree, they are copied.
void copyTemplate(const std::filesystem::path& from, const std::filesystem::path& to) {
    namespace fs = std::filesystem;
    const fs::path systemDirectory = fs::path("drive_c") / "windows" / "system32";
    fs::create_directories(to);
    for (auto it = fs::recursive_directory_iterator(from); it != fs::recursive_directory_iterator();
         ++it) {
        const fs::path relative = it->path().lexically_relative(from);
        const fs::path target = to / relative;
        // Links are tested first because is_directory() follows them: dosdevices/z:, which points
        // at the root directory, would pass for a directory. The link text is copied unchanged, so
        // a relative target resolves inside the copy.
        if (it->is_symlink()) {
            fs::copy_symlink(it->path(), target);
        } else if (it->is_directory()) {
            fs::create_directories(target);
        } else if (relative.native().starts_with(systemDirectory.native())) {
            std::error_code linkError;  // another file system: a plain copy
            // A linked file shares its inode with the template, so a test that writes to one in
            // place changes it for later copies too.
            fs::create_hard_link(it->path(), target, linkError);
            if (linkError) {
                fs::copy_file(it->path(), target);
            }
        } else {
            fs::copy_file(it->path(), target);
        }
    }
}

}  // namespace

// Returns -1 for a failed spawn, a failed wait and a child ended by a signal alike; otherwise the
// exit status.
int runToEnd(const std::vector<std::string>& argv, const std::vector<std::string>& environment) {
    std::vector<std::string> texts = argv;
    std::vector<char*> arguments;
    for (auto& each : texts) {
        arguments.push_back(each.data());
    }
    arguments.push_back(nullptr);
    std::vector<std::string> env(environment);
    for (char** each = environ; *each != nullptr; ++each) {
        const std::string entry(*each);
        // The name keeps its equals sign, so an extra "WINEPREFIX=/a" replaces an inherited
        // "WINEPREFIX=/b" but leaves "WINEPREFIX2=/c" alone.
        const auto name = entry.substr(0, entry.find('=') + 1);
        bool replaced = false;
        for (const auto& extra : environment) {
            replaced = replaced || extra.starts_with(name);
        }
        if (!replaced) {
            env.push_back(entry);
        }
    }
    // Pointers are taken only once env has stopped growing: a reallocation moves the strings, and
    // short ones hold their characters inside the object.
    std::vector<char*> envp;
    for (auto& each : env) {
        envp.push_back(each.data());
    }
    envp.push_back(nullptr);
    pid_t pid = -1;
    if (posix_spawnp(&pid, arguments[0], nullptr, nullptr, arguments.data(), envp.data()) != 0) {
        return -1;
    }
    int status = 0;
    while (waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) {
            return -1;
        }
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

InitialisedWinePrefix::InitialisedWinePrefix() {
    makeTemplateOnce();
    std::string pattern =
        (std::filesystem::temp_directory_path() / "vantrell-wine-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) {
        throw std::system_error(errno, std::generic_category(), "mkdtemp");
    }
    // The prefix is a subdirectory of the mkdtemp directory; the destructor relies on this when it
    // removes parent_path().
    prefix_ = std::filesystem::path(pattern) / "prefix";
    copyTemplate(kTemplate, prefix_);
    if (const char* saved = std::getenv("WINEPREFIX")) {
        savedWinePrefix_ = saved;
    }
    setenv("WINEPREFIX", prefix_.c_str(), 1);
}

InitialisedWinePrefix::~InitialisedWinePrefix() {
    // The server must go before the files do, or it could write registry files into a directory
    // that is being deleted.
    runToEnd({"wineserver", "-k"}, quietWine(prefix_));
    if (savedWinePrefix_) {
        setenv("WINEPREFIX", savedWinePrefix_->c_str(), 1);
    } else {
        unsetenv("WINEPREFIX");
    }
    // The error_code overload is needed here, as an exception leaving a destructor would end the
    // test process.
    std::error_code ignored;
    std::filesystem::remove_all(prefix_.parent_path(), ignored);
}

std::filesystem::path InitialisedWinePrefix::copyProgram(const std::string& program,
                                                         const std::filesystem::path& directory,
                                                         const std::string& name) const {
    std::filesystem::create_directories(directory);
    const auto copy = directory / (name.empty() ? program : name);
    std::filesystem::copy_file(kPrograms / program, copy,
                               std::filesystem::copy_options::overwrite_existing);
    return copy;
}

void InitialisedWinePrefix::waitForWineserver() const {
    runToEnd({"wineserver", "-w"}, quietWine(prefix_));
}

}  // namespace installer::test_support
