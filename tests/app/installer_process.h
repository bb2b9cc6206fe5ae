#pragma once

// Runs a built installer executable as a child process, the way a user starts it, and collects
// what it leaves behind: exit status, standard output and standard error.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

extern char** environ;

namespace installer::test_support {

struct ProcessResult {
    bool exited = false;  // ended through exit (not killed, not timed out)
    int status = -1;      // exit status as the parent sees it (0..255)
    bool timedOut = false;
    bool terminated = false;  // sent SIGTERM because whileRunning asked for it
    std::string output;       // standard output
    std::string errors;       // standard error
};

// Environment changes for the child: a value sets the variable, an empty optional removes it.
using EnvironmentChanges = std::map<std::string, std::optional<std::string>>;

// The directory the executables are built into (ctest sets VANTRELL_BUILD_DIR).
inline std::filesystem::path buildDirectory() {
    const char* directory = std::getenv("VANTRELL_BUILD_DIR");
    return directory != nullptr ? std::filesystem::path(directory) : std::filesystem::path();
}

// Starts program with the arguments and the current environment changed by changes; standard
// input is /dev/null. A child still running after the timeout is killed (a modal box that
// opened by mistake must not hang the suite) and reported as timed out. When whileRunning is
// given, it is called with the child's process id about every 100 ms while the child runs, to
// look at or act on the running program; once it answers true the child gets SIGTERM (reported as
// terminated) and it is not called again, for programs that would otherwise wait for a user.
inline ProcessResult runProcess(const std::filesystem::path& program,
                                const std::vector<std::string>& arguments,
                                const EnvironmentChanges& changes,
                                std::chrono::seconds timeout = std::chrono::seconds(60),
                                const std::function<bool(pid_t)>& whileRunning = {}) {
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
    std::vector<std::string> environmentText;
    for (const auto& [name, value] : variables) {
        environmentText.push_back(name + "=" + value);
    }
    std::vector<char*> environmentPointers;
    for (std::string& text : environmentText) {
        environmentPointers.push_back(text.data());
    }
    environmentPointers.push_back(nullptr);

    std::vector<std::string> argumentText{program.string()};
    argumentText.insert(argumentText.end(), arguments.begin(), arguments.end());
    std::vector<char*> argumentPointers;
    for (std::string& text : argumentText) {
        argumentPointers.push_back(text.data());
    }
    argumentPointers.push_back(nullptr);

    ProcessResult result;
    int outputPipe[2];
    int errorPipe[2];
    if (pipe2(outputPipe, O_CLOEXEC) != 0 || pipe2(errorPipe, O_CLOEXEC) != 0) {
        return result;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, outputPipe[1], 1);
    posix_spawn_file_actions_adddup2(&actions, errorPipe[1], 2);
    pid_t child = -1;
    const int spawned = posix_spawn(&child, program.c_str(), &actions, nullptr,
                                    argumentPointers.data(), environmentPointers.data());
    posix_spawn_file_actions_destroy(&actions);
    close(outputPipe[1]);
    close(errorPipe[1]);
    if (spawned != 0) {
        close(outputPipe[0]);
        close(errorPipe[0]);
        return result;
    }

    const auto deadline = std::chrono::steady_clock::now() + timeout;
    std::array<pollfd, 2> streams{pollfd{outputPipe[0], POLLIN, 0},
                                  pollfd{errorPipe[0], POLLIN, 0}};
    std::array<std::string*, 2> sinks{&result.output, &result.errors};
    int open = 2;
    while (open > 0) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            result.timedOut = true;
            kill(child, SIGKILL);
            break;
        }
        const auto wait = whileRunning ? std::min<std::int64_t>(left.count(), 100) : left.count();
        const int ready = poll(streams.data(), streams.size(), static_cast<int>(wait));
        if (whileRunning && !result.terminated && whileRunning(child)) {
            result.terminated = true;
            kill(child, SIGTERM);
        }
        if (ready <= 0) {
            continue;
        }
        for (std::size_t index = 0; index < streams.size(); ++index) {
            if (streams[index].fd < 0 || streams[index].revents == 0) {
                continue;
            }
            char buffer[4096];
            const ssize_t count = read(streams[index].fd, buffer, sizeof buffer);
            if (count > 0) {
                sinks[index]->append(buffer, static_cast<std::size_t>(count));
            } else {
                close(streams[index].fd);
                streams[index].fd = -1;
                --open;
            }
        }
    }
    for (const pollfd& stream : streams) {
        if (stream.fd >= 0) {
            close(stream.fd);
        }
    }
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    result.exited = !result.timedOut && WIFEXITED(status);
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

}  // namespace installer::test_support
