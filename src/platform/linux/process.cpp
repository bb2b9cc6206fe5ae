#include "platform/process.h"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstring>
#include <string_view>
#include <thread>
#include <vector>

#include "platform/linux/errno_windows_error.h"
#include "platform/linux/exit_code_runner_location.h"
#include "platform/linux/wine_prefix.h"
#include "platform/linux/wine_program.h"
#include "platform/paths.h"
#include "platform/unicode_text.h"

extern char** environ;

namespace installer::platform {

namespace {

// ERROR_PROCESS_ABORTED: the runner ended without saying whether the program started.
constexpr int kRunnerVanished = 1067;
constexpr int kPathNotFound = 3;

class Descriptor {
  public:
    Descriptor() = default;
    explicit Descriptor(int fd) : fd_(fd) {}
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    Descriptor(Descriptor&& other) noexcept : fd_(other.release()) {}
    Descriptor& operator=(Descriptor&& other) noexcept {
        if (this != &other) {
            reset(other.release());
        }
        return *this;
    }
    ~Descriptor() { reset(-1); }
    int get() const { return fd_; }
    int release() {
        int fd = fd_;
        fd_ = -1;
        return fd;
    }
    void reset(int fd) {
        if (fd_ >= 0) {
            close(fd_);
        }
        fd_ = fd;
    }

  private:
    int fd_ = -1;
};

// Reads from the runner's output until a whole line is buffered or the pipe reaches its end.
// The line, without its "\n"; empty optional at the end of the output or on a read error.
std::optional<std::string> readLine(int fd, std::string& buffer) {
    for (;;) {
        if (auto end = buffer.find('\n'); end != std::string::npos) {
            std::string line = buffer.substr(0, end);
            buffer.erase(0, end + 1);
            return line;
        }
        char chunk[256];
        ssize_t got = read(fd, chunk, sizeof chunk);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got <= 0 || buffer.size() > 4096) {
            return std::nullopt;
        }
        buffer.append(chunk, static_cast<std::size_t>(got));
    }
}

// "<word> <unsigned decimal>" -> the number, when the word matches and the number fits 32 bits.
std::optional<std::uint32_t> runnerValue(std::string_view line, std::string_view word) {
    if (!line.starts_with(word) || line.size() <= word.size() + 1 || line[word.size()] != ' ') {
        return std::nullopt;
    }
    std::string_view digits = line.substr(word.size() + 1);
    std::uint32_t value = 0;
    auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    if (error != std::errc() || end != digits.data() + digits.size()) {
        return std::nullopt;
    }
    return value;
}

int waitForExit(pid_t pid, int* status) {
    for (;;) {
        pid_t done = waitpid(pid, status, 0);
        if (done == pid) {
            return 0;
        }
        if (done < 0 && errno == EINTR) {
            continue;
        }
        return -1;
    }
}

std::vector<std::string> environmentWithPrefix() {
    std::vector<std::string> entries;
    for (char** each = environ; each != nullptr && *each != nullptr; ++each) {
        if (!std::string_view(*each).starts_with("WINEPREFIX=")) {
            entries.emplace_back(*each);
        }
    }
    if (auto prefix = linux_host::winePrefixDirectory()) {
        entries.push_back("WINEPREFIX=" + prefix->string());
    }
    return entries;
}

std::vector<char*> pointersTo(std::vector<std::string>& texts) {
    std::vector<char*> pointers;
    for (auto& text : texts) {
        pointers.push_back(text.data());
    }
    pointers.push_back(nullptr);
    return pointers;
}

}  // namespace

struct Process::State {
    pid_t pid = -1;
    Descriptor pidDescriptor;  // readable once the process has ended; unset when none was given
    Descriptor runnerOutput;   // the runner's standard output; unset for a direct start
    std::string unread;        // runner output read but not yet consumed
    std::optional<std::uint32_t> exitCode;
    bool reaped = false;
    bool failed = false;

    ~State() {
        if (pid > 0 && !reaped) {
            // Never end the program: a detached waiter collects it whenever it ends.
            std::thread([pid = pid] {
                int status = 0;
                waitForExit(pid, &status);
            }).detach();
        }
    }
};

namespace {

enum class Collected { Ended, Running, Failed };

// How often a process without a descriptor is asked whether it has ended.
constexpr std::chrono::milliseconds kEndPollInterval{10};

// Waits up to `timeout` (no limit when empty) for the process to end and reaps it into `status`.
// The process descriptor makes a timed wait one poll; without one (pidfd_open refused by an older
// kernel or a seccomp profile) the pid is asked at a short interval instead.
Collected collect(const Process::State& state, std::optional<std::chrono::milliseconds> timeout,
                  int& status) {
    if (!timeout) {
        return waitForExit(state.pid, &status) == 0 ? Collected::Ended : Collected::Failed;
    }
    const auto deadline = std::chrono::steady_clock::now() + *timeout;
    const auto left = [&deadline] {
        return std::max(std::chrono::milliseconds(0),
                        std::chrono::duration_cast<std::chrono::milliseconds>(
                            deadline - std::chrono::steady_clock::now()));
    };
    if (state.pidDescriptor.get() >= 0) {
        pollfd ready{state.pidDescriptor.get(), POLLIN, 0};
        for (;;) {
            const int result = poll(&ready, 1, static_cast<int>(left().count()));
            if (result > 0) {
                return waitForExit(state.pid, &status) == 0 ? Collected::Ended : Collected::Failed;
            }
            if (result == 0) {
                return Collected::Running;
            }
            if (errno != EINTR) {
                return Collected::Failed;
            }
        }
    }
    for (;;) {
        const pid_t done = waitpid(state.pid, &status, WNOHANG);
        if (done == state.pid) {
            return Collected::Ended;
        }
        if (done < 0 && errno != EINTR) {
            return Collected::Failed;
        }
        if (done == 0) {
            const auto remaining = left();
            if (remaining.count() == 0) {
                return Collected::Running;
            }
            std::this_thread::sleep_for(std::min(remaining, kEndPollInterval));
        }
    }
}

}  // namespace

Process::Process(std::unique_ptr<State> state) : state_(std::move(state)) {}
Process::Process(Process&&) noexcept = default;
Process& Process::operator=(Process&&) noexcept = default;
Process::~Process() = default;

std::uint32_t Process::id() const {
    return static_cast<std::uint32_t>(state_->pid);
}

bool Process::waitFailed() const {
    return state_->failed;
}

std::optional<std::uint32_t> Process::wait(std::optional<std::chrono::milliseconds> timeout) {
    State& state = *state_;
    if (state.exitCode || state.failed) {
        return state.exitCode;
    }
    int status = 0;
    switch (collect(state, timeout, status)) {
        case Collected::Running:
            return std::nullopt;
        case Collected::Failed:
            state.failed = true;
            return std::nullopt;
        case Collected::Ended:
            break;
    }
    state.reaped = true;
    if (state.runnerOutput.get() < 0) {
        if (WIFEXITED(status)) {
            state.exitCode = static_cast<std::uint32_t>(WEXITSTATUS(status));
        } else {
            state.failed = true;
        }
        return state.exitCode;
    }
    // The runner wrote its last line before it ended, so it is in the pipe already.
    auto line = readLine(state.runnerOutput.get(), state.unread);
    state.runnerOutput.reset(-1);
    if (auto code = line ? runnerValue(*line, "exit") : std::nullopt) {
        state.exitCode = code;
    } else {
        state.failed = true;
    }
    return state.exitCode;
}

StartOutcome startProcess(const ProcessStart& start) {
    StartOutcome outcome;
    struct stat status {};
    if (stat(start.program.c_str(), &status) != 0) {
        outcome.windowsError = windowsErrorFromErrno(errno);
        return outcome;
    }
    if (!S_ISREG(status.st_mode)) {
        outcome.windowsError = 2;
        return outcome;
    }
    const auto programText = windowsTextFromNative(start.program);
    const auto programUtf8 = programText ? utf8FromWide(*programText) : std::nullopt;
    const auto parametersUtf8 = utf8FromWide(start.parameters);
    if (!programUtf8 || !parametersUtf8) {
        outcome.windowsError = kPathNotFound;
        return outcome;
    }

    // Wine has no elevation; an elevated start is a package installer, whose whole exit code
    // only the runner can hand back.
    const bool throughRunner = start.elevated;
    std::vector<std::string> arguments{"wine"};
    if (throughRunner) {
        arguments.push_back(linux_host::exitCodeRunnerPath().string());
        arguments.push_back(*programUtf8);
        arguments.push_back(*parametersUtf8);
    } else {
        arguments.push_back(*programUtf8);
        if (!parametersUtf8->empty()) {
            arguments.push_back(*parametersUtf8);
        }
    }
    auto environment = environmentWithPrefix();

    int pipeEnds[2] = {-1, -1};
    if (throughRunner && pipe2(pipeEnds, O_CLOEXEC) != 0) {
        outcome.windowsError = windowsErrorFromErrno(errno);
        return outcome;
    }
    Descriptor readEnd(pipeEnds[0]);
    Descriptor writeEnd(pipeEnds[1]);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    if (throughRunner) {
        posix_spawn_file_actions_adddup2(&actions, writeEnd.get(), 1);
    }
    if (!start.workingDirectory.empty()) {
        posix_spawn_file_actions_addchdir_np(&actions, start.workingDirectory.c_str());
    }
    auto argv = pointersTo(arguments);
    auto envp = pointersTo(environment);
    pid_t pid = -1;
    const auto wine = linux_host::wineProgram();
    int spawnError =
        wine ? posix_spawn(&pid, wine->c_str(), &actions, nullptr, argv.data(), envp.data())
             : ENOENT;
    posix_spawn_file_actions_destroy(&actions);
    if (spawnError != 0) {
        outcome.windowsError = windowsErrorFromErrno(spawnError);
        return outcome;
    }
    writeEnd.reset(-1);

    auto state = std::make_unique<Process::State>();
    state->pid = pid;
    // The program runs from here on, whatever follows: it is kept and waited for. Without a
    // process descriptor (pidfd_open is missing before Linux 5.3 and refused by some seccomp
    // profiles) the waits ask the pid itself.
    state->pidDescriptor.reset(static_cast<int>(syscall(SYS_pidfd_open, pid, 0)));
    if (throughRunner) {
        state->runnerOutput = std::move(readEnd);
        auto first = readLine(state->runnerOutput.get(), state->unread);
        if (!first || !runnerValue(*first, "started")) {
            int status = 0;
            waitForExit(pid, &status);
            state->reaped = true;
            auto error = first ? runnerValue(*first, "start-error") : std::nullopt;
            outcome.windowsError =
                error && *error != 0 ? static_cast<int>(*error) : kRunnerVanished;
            return outcome;
        }
    }
    outcome.process.emplace(std::move(state));
    return outcome;
}

}  // namespace installer::platform
