#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

// The tests' one way to run something in a separate process: a built program (the installer, a
// helper from tests/helpers, a system tool) or a function run in a forked copy of the test.
// Either way the child's standard output and standard error come back through pipes, and the
// child is waited for, killed and reaped here.
//
//   ChildProcess holder(helperProgram("lock_holder"), {digest}, {}, ChildInput::Pipe);
//   EXPECT_EQ(holder.readOutputLine(std::chrono::seconds(30)), "locked");
//   holder.closeInput();                   // the helper's cue to finish
//   EXPECT_EQ(holder.wait(), 0);
//
//   const ProcessResult result = runProcess(program, {"--flag"}, {{"DISPLAY", std::nullopt}});
//
// Create and use it on one thread. The destructor kills (SIGKILL) and reaps a child still running.
namespace installer::test_support {

// Environment changes for the child: a value sets the variable, an empty optional removes it.
using EnvironmentChanges = std::map<std::string, std::optional<std::string>>;

// What the child's standard input is: /dev/null, or a pipe the test holds until closeInput().
enum class ChildInput { Null, Pipe };
// Where the child's standard error goes: a pipe collectOutput() reads, or the test's own
// standard error (for helpers whose complaints belong in the test log).
enum class ChildErrors { Pipe, Inherit };

// The directory the executables are built into (ctest sets VANTRELL_BUILD_DIR); empty when unset.
std::filesystem::path buildDirectory();

// A program of tests/helpers: $VANTRELL_BUILD_DIR/tests/<name>, or next to the running test
// executable when the variable is unset.
std::filesystem::path helperProgram(const std::string& name);

class ChildProcess {
  public:
    // Starts `program` (a path; not searched for) with `arguments` and the current environment
    // changed by `changes`. Throws std::system_error when it cannot be started.
    ChildProcess(const std::filesystem::path& program, const std::vector<std::string>& arguments,
                 const EnvironmentChanges& changes = {}, ChildInput input = ChildInput::Null,
                 ChildErrors errors = ChildErrors::Pipe);

    // Forks the test process; the child runs `body` with the write end of the output pipe (what
    // it writes there is the parent's standard output of the child) and then ends with _exit(0),
    // never returning into the test framework. Throws std::system_error when the fork fails.
    static ChildProcess fork(const std::function<void(int output)>& body);

    ~ChildProcess();
    ChildProcess(ChildProcess&& other) noexcept;
    ChildProcess& operator=(ChildProcess&&) = delete;
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    pid_t pid() const { return pid_; }

    // The next line of standard output without its newline; what came before the end of output
    // or the timeout when no newline arrives.
    std::string readOutputLine(std::chrono::milliseconds timeout);

    // Standard output and standard error until the child closes both or `deadline` passes (then
    // false). `whileRunning`, when given, is called about every 100 ms with the child's id; once
    // it answers true the child gets SIGTERM and it is not called again (`terminated` is set).
    bool collectOutput(std::string& output, std::string& errors,
                       std::chrono::steady_clock::time_point deadline,
                       const std::function<bool(pid_t)>& whileRunning = {},
                       bool* terminated = nullptr);

    // Closes the child's standard input (a pipe only).
    void closeInput();

    // Sends `signal` to the child while it has not been reaped.
    void signal(int signal);

    // Sends SIGKILL and reaps the child; true when it was still running and that signal ended
    // it (false when it had ended on its own or was already reaped).
    bool kill();

    // Waits for the child to end and reaps it; its exit status, or -1 when it did not exit
    // normally (or was already reaped). Closes the input first, so a child reading it ends.
    int wait();

  private:
    // Reaps the child; its raw wait status, or nothing when there is no child to reap.
    std::optional<int> reap();
    ChildProcess() = default;
    void closeAll();

    pid_t pid_ = -1;
    int input_ = -1;
    int output_ = -1;
    int errors_ = -1;
    std::string pending_;  // output read past the last line handed out
};

struct ProcessResult {
    bool exited = false;  // ended through exit (not killed, not timed out)
    int status = -1;      // exit status as the parent sees it (0..255)
    bool timedOut = false;
    bool terminated = false;  // sent SIGTERM because whileRunning asked for it
    std::string output;       // standard output
    std::string errors;       // standard error
};

// Runs program to its end, the way a user starts it, standard input /dev/null. A child still
// running after the timeout is killed (a modal box that opened by mistake must not hang the
// suite) and reported as timed out; a program that cannot be started reports exited false.
// whileRunning is as for ChildProcess::collectOutput, for programs that would otherwise wait for
// a user.
ProcessResult runProcess(const std::filesystem::path& program,
                         const std::vector<std::string>& arguments,
                         const EnvironmentChanges& changes,
                         std::chrono::seconds timeout = std::chrono::seconds(60),
                         const std::function<bool(pid_t)>& whileRunning = {});

}  // namespace installer::test_support
