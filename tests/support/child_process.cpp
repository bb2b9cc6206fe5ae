/*
 * Starts child processes with their streams on pipes or /dev/null, reads what they write under a
 * deadline and collects their exit status. A ChildProcess comes from the spawning constructor or
 * from fork, and then owns the pid and the parent's pipe ends, with -1 marking what it no longer
 * has. readOutputLine and collectOutput share pending_, so a caller can read some lines first and
 * collect the rest afterwards. Waiting for the child happens in reap, which kill, wait and the
 * destructor go through. runProcess joins it all into one call.
 */
#include "support/child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <system_error>
#include <utility>

extern char** environ;

namespace installer::test_support {

namespace {

[[noreturn]] void throwErrno(const std::string& what) {
    throw std::system_error(errno, std::generic_category(), what);
}

// Resetting to -1 makes a second call do nothing, so the error paths, reap and closeAll can close
// the same member without tracking who did it first.
void closeIfOpen(int& descriptor) {
    if (descriptor >= 0) {
        ::close(descriptor);
        descriptor = -1;
    }
}

// Both ends of a pipe, closed on exec so that no other child inherits them.
std::array<int, 2> makePipe() {
    std::array<int, 2> ends{-1, -1};
    if (::pipe2(ends.data(), O_CLOEXEC) != 0) {
        throwErrno("pipe2");
    }
    return ends;
}

// Starts from this process's environment; a change with a value sets the variable and one without
// removes it. Each entry is split at its first '=', so A=b=c is A with the value b=c. The map
// leaves one entry for each name.
std::vector<std::string> environmentWith(const EnvironmentChanges& changes) {
    std::map<std::string, std::string> variables;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        const std::string text = *entry;
        const auto equals = text.find('=');
        if (equals != std::string::npos) {
            variables[text.substr(0, equals)] = text.substr(equals + 1);
        }
    }
    for (const auto& [name, value] : changes) {
        if (value) {
            variables[name] = *value;
        } else {
            variables.erase(name);
        }
    }
    std::vector<std::string> environment;
    for (const auto& [name, value] : variables) {
        environment.push_back(name + "=" + value);
    }
    return environment;
}

// A poll wait: what is left of a deadline, at most `longest` milliseconds (a deadline far away
// must not overflow poll's int).
constexpr std::int64_t kLongestPollMs = 1000;
int pollMilliseconds(std::chrono::milliseconds left, std::int64_t longest) {
    // The lower bound matters too: a negative timeout would make poll wait for ever. With 2500 ms
    // left and a longest wait of 1000, poll gets 1000 and the caller's loop works out the rest
    // again.
    return static_cast<int>(std::clamp<std::int64_t>(left.count(), 0, longest));
}

std::vector<char*> pointersTo(std::vector<std::string>& texts) {
    std::vector<char*> pointers;
    for (std::string& text : texts) {
        pointers.push_back(text.data());
    }
    pointers.push_back(nullptr);
    return pointers;
}

}  // namespace

std::filesystem::path buildDirectory() {
    const char* directory = std::getenv("VANTRELL_BUILD_DIR");
    return directory != nullptr ? std::filesystem::path(directory) : std::filesystem::path();
}

std::filesystem::path helperProgram(const std::string& name) {
    if (const std::filesystem::path directory = buildDirectory(); !directory.empty()) {
        return directory / "tests" / name;
    }
    return std::filesystem::read_symlink("/proc/self/exe").parent_path() / name;
}

ChildProcess::ChildProcess(const std::filesystem::path& program,
                           const std::vector<std::string>& arguments,
                           const EnvironmentChanges& changes, ChildInput input,
                           ChildErrors errorsTo) {
    std::vector<std::string> environmentText = environmentWith(changes);
    std::vector<char*> environment = pointersTo(environmentText);
    std::vector<std::string> argumentText{program.string()};
    argumentText.insert(argumentText.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv = pointersTo(argumentText);

    std::array<int, 2> inputPipe{-1, -1};
    std::array<int, 2> outputPipe{-1, -1};
    std::array<int, 2> errorPipe{-1, -1};
    try {
        if (input == ChildInput::Pipe) {
            inputPipe = makePipe();
        }
        outputPipe = makePipe();
        if (errorsTo == ChildErrors::Pipe) {
            errorPipe = makePipe();
        }
    } catch (...) {
        // If the error pipe was the one that failed, it holds no descriptors, so only the other
        // two need closing.
        for (std::array<int, 2>* ends : {&inputPipe, &outputPipe}) {
            closeIfOpen((*ends)[0]);
            closeIfOpen((*ends)[1]);
        }
        throw;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (input == ChildInput::Pipe) {
        posix_spawn_file_actions_adddup2(&actions, inputPipe[0], STDIN_FILENO);
    } else {
        posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    }
    posix_spawn_file_actions_adddup2(&actions, outputPipe[1], STDOUT_FILENO);
    if (errorsTo == ChildErrors::Pipe) {
        posix_spawn_file_actions_adddup2(&actions, errorPipe[1], STDERR_FILENO);
    }
    const int spawned =
        ::posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv.data(), environment.data());
    posix_spawn_file_actions_destroy(&actions);
    // The parent must drop its copies of the child's ends. While a write end stays open here,
    // reading the output would never reach its end, even after the child is gone.
    closeIfOpen(inputPipe[0]);
    closeIfOpen(outputPipe[1]);
    closeIfOpen(errorPipe[1]);
    input_ = inputPipe[1];
    output_ = outputPipe[0];
    errors_ = errorPipe[0];
    if (spawned != 0) {
        // The destructor does not run for a constructor that throws, so the pipes are closed here.
        // The error is in the return value, since posix_spawn does not report through errno.
        pid_ = -1;
        closeAll();
        throw std::system_error(spawned, std::generic_category(),
                                "posix_spawn " + program.string());
    }
}

// The body runs in a copy of this process and can report only through the descriptor it is given.
// The child leaves by _exit, so exit handlers, static destructors and stdio buffers copied from
// the parent are not run or flushed a second time.
ChildProcess ChildProcess::fork(const std::function<void(int output)>& body) {
    std::array<int, 2> outputPipe = makePipe();
    ChildProcess child;
    child.pid_ = ::fork();
    if (child.pid_ < 0) {
        const int error = errno;
        closeIfOpen(outputPipe[0]);
        closeIfOpen(outputPipe[1]);
        throw std::system_error(error, std::generic_category(), "fork");
    }
    if (child.pid_ == 0) {
        ::close(outputPipe[0]);
        body(outputPipe[1]);
        ::close(outputPipe[1]);
        ::_exit(0);
    }
    ::close(outputPipe[1]);
    child.output_ = outputPipe[0];
    return child;
}

ChildProcess::ChildProcess(ChildProcess&& other) noexcept
    : pid_(std::exchange(other.pid_, -1)),
      input_(std::exchange(other.input_, -1)),
      output_(std::exchange(other.output_, -1)),
      errors_(std::exchange(other.errors_, -1)),
      pending_(std::move(other.pending_)) {}

ChildProcess::~ChildProcess() {
    // Killing first keeps wait from blocking on a child that is still running; the wait then
    // leaves no zombie behind.
    signal(SIGKILL);
    wait();
    closeAll();
}

void ChildProcess::closeAll() {
    closeIfOpen(input_);
    closeIfOpen(output_);
    closeIfOpen(errors_);
}

// Returns one line without its newline and keeps what follows: from "ab\ncd" it gives "ab" and
// holds "cd" for the next call. Buffered lines are served before the deadline is looked at. On
// timeout or at the end of the output the unfinished rest is returned, so an empty string may be a
// blank line or nothing at all.
std::string ChildProcess::readOutputLine(std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (true) {
        if (const auto newline = pending_.find('\n'); newline != std::string::npos) {
            std::string line = pending_.substr(0, newline);
            pending_.erase(0, newline + 1);
            return line;
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (output_ < 0 || left.count() <= 0) {
            return std::exchange(pending_, {});
        }
        pollfd pending{output_, POLLIN, 0};
        const int ready = ::poll(&pending, 1, pollMilliseconds(left, kLongestPollMs));
        if (ready < 0 && errno == EINTR) {
            continue;
        }
        if (ready < 0) {
            return std::exchange(pending_, {});
        }
        if (ready == 0) {
            continue;  // one slice of the wait has passed; the deadline decides
        }
        char buffer[4096];
        const ssize_t count = ::read(output_, buffer, sizeof buffer);
        if (count < 0 && errno == EINTR) {
            continue;
        }
        if (count <= 0) {
            closeIfOpen(output_);
            continue;
        }
        pending_.append(buffer, static_cast<std::size_t>(count));
    }
}

// Reads both streams in one loop, so that the child cannot block on a full pipe while the parent
// waits on the other. Returns true once both have ended and false at the deadline, with the text
// so far already in the sinks.
bool ChildProcess::collectOutput(std::string& output, std::string& errors,
                                 std::chrono::steady_clock::time_point deadline,
                                 const std::function<bool(pid_t)>& whileRunning, bool* terminated) {
    output += std::exchange(pending_, {});
    std::array<pollfd, 2> streams{pollfd{output_, POLLIN, 0}, pollfd{errors_, POLLIN, 0}};
    std::array<std::string*, 2> sinks{&output, &errors};
    std::array<int*, 2> owned{&output_, &errors_};
    bool askedToEnd = false;
    while (output_ >= 0 || errors_ >= 0) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            return false;
        }
        const int ready = ::poll(streams.data(), streams.size(),
                                 pollMilliseconds(left, whileRunning ? 100 : kLongestPollMs));
        // Asked after each poll, thus at least about every 100 ms, until it first answers true.
        // SIGTERM is then sent once, and reading goes on so that the child's last output is still
        // collected.
        if (whileRunning && !askedToEnd && whileRunning(pid_)) {
            askedToEnd = true;
            if (terminated != nullptr) {
                *terminated = true;
            }
            signal(SIGTERM);
        }
        if (ready <= 0) {
            continue;
        }
        for (std::size_t index = 0; index < streams.size(); ++index) {
            if (streams[index].fd < 0 || streams[index].revents == 0) {
                continue;
            }
            char buffer[4096];
            const ssize_t count = ::read(streams[index].fd, buffer, sizeof buffer);
            if (count < 0 && errno == EINTR) {
                continue;
            }
            if (count > 0) {
                sinks[index]->append(buffer, static_cast<std::size_t>(count));
            } else {
                closeIfOpen(*owned[index]);
                streams[index].fd = -1;
            }
        }
    }
    return true;
}

void ChildProcess::closeInput() {
    closeIfOpen(input_);
}

void ChildProcess::signal(int signal) {
    // To kill, pid 0 means the caller's whole process group and -1 every process it may signal, so
    // neither must get through.
    if (pid_ > 0) {
        ::kill(pid_, signal);
    }
}

std::optional<int> ChildProcess::reap() {
    // A child that reads its input to the end would not finish while this end is open. After the
    // wait pid_ becomes -1, because the system may give the number to another process; a second
    // call returns nullopt.
    closeInput();
    if (pid_ <= 0) {
        return std::nullopt;
    }
    int status = 0;
    while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    pid_ = -1;
    return status;
}

bool ChildProcess::kill() {
    // True only if SIGKILL is what ended the child; one that had already exited by itself gives
    // false.
    signal(SIGKILL);
    const std::optional<int> status = reap();
    return status && WIFSIGNALED(*status) && WTERMSIG(*status) == SIGKILL;
}

int ChildProcess::wait() {
    const std::optional<int> status = reap();
    return status && WIFEXITED(*status) ? WEXITSTATUS(*status) : -1;
}

ProcessResult runProcess(const std::filesystem::path& program,
                         const std::vector<std::string>& arguments,
                         const EnvironmentChanges& changes, std::chrono::seconds timeout,
                         const std::function<bool(pid_t)>& whileRunning) {
    ProcessResult result;
    std::optional<ChildProcess> child;
    try {
        child.emplace(program, arguments, changes, ChildInput::Null);
    } catch (const std::system_error&) {
        return result;
    }
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    if (!child->collectOutput(result.output, result.errors, deadline, whileRunning,
                              &result.terminated)) {
        result.timedOut = true;
        child->signal(SIGKILL);
    }
    // The exit status as the parent sees it; wait() answers -1 for a child that did not exit.
    const int status = child->wait();
    // A child that returns 3 gives exited with status 3; one ended by a signal gives status -1 and
    // does not count as exited.
    result.exited = !result.timedOut && status >= 0;
    result.status = status;
    return result;
}

}  // namespace installer::test_support
