#include "support/lock_holder_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <system_error>
#include <vector>

extern char** environ;

namespace installer::test_support {
namespace {

std::filesystem::path holderProgram() {
    if (const char* buildDirectory = std::getenv("VANTRELL_BUILD_DIR")) {
        return std::filesystem::path(buildDirectory) / "tests" / "lock_holder";
    }
    return std::filesystem::read_symlink("/proc/self/exe").parent_path() / "lock_holder";
}

void throwErrno(const char* what) {
    throw std::system_error(errno, std::generic_category(), what);
}

// Reads the first line the holder writes, giving up after `timeoutMs` or at end of output.
std::string readReportLine(int fd, int timeoutMs) {
    std::string line;
    while (true) {
        pollfd pending{fd, POLLIN, 0};
        const int ready = ::poll(&pending, 1, timeoutMs);
        if (ready < 0 && errno == EINTR) {
            continue;
        }
        if (ready <= 0) {
            return line;
        }
        char c = 0;
        const ssize_t count = ::read(fd, &c, 1);
        if (count <= 0 || c == '\n') {
            return line;
        }
        line.push_back(c);
    }
}

}  // namespace

LockHolderProcess::LockHolderProcess(const std::string& digest, std::optional<uid_t> runAsUser) {
    int toChild[2];
    int fromChild[2];
    if (::pipe2(toChild, O_CLOEXEC) != 0) {
        throwErrno("pipe2");
    }
    if (::pipe2(fromChild, O_CLOEXEC) != 0) {
        ::close(toChild[0]);
        ::close(toChild[1]);
        throwErrno("pipe2");
    }

    const std::string program = holderProgram().string();
    std::vector<std::string> arguments{program};
    if (runAsUser) {
        arguments.push_back("--as-user");
        arguments.push_back(std::to_string(*runAsUser));
    }
    arguments.push_back(digest);
    std::vector<char*> argv;
    for (std::string& argument : arguments) {
        argv.push_back(argument.data());
    }
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, toChild[0], STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, fromChild[1], STDOUT_FILENO);
    const int spawned =
        ::posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(toChild[0]);
    ::close(fromChild[1]);
    if (spawned != 0) {
        ::close(toChild[1]);
        ::close(fromChild[0]);
        pid_ = -1;
        throw std::system_error(spawned, std::generic_category(), "posix_spawn " + program);
    }
    input_ = toChild[1];
    report_ = readReportLine(fromChild[0], 30000);
    ::close(fromChild[0]);
}

LockHolderProcess::~LockHolderProcess() {
    kill();
}

void LockHolderProcess::kill() {
    if (pid_ > 0) {
        ::kill(pid_, SIGKILL);
    }
    wait();
}

int LockHolderProcess::finish() {
    if (input_ >= 0) {
        ::close(input_);
        input_ = -1;
    }
    return wait();
}

int LockHolderProcess::wait() {
    if (input_ >= 0) {
        ::close(input_);
        input_ = -1;
    }
    if (pid_ <= 0) {
        return -1;
    }
    int status = 0;
    while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    pid_ = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace installer::test_support
