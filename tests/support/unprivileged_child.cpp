/*
 * Forks a child that first prepares itself as asked, then runs the given function and writes one
 * message to its descriptor: a marker byte followed by the returned text or by the reason for
 * failure. The parent reads the message, waits for the child and either returns the text or throws
 * ChildProcessFailure.
 */
#include "support/unprivileged_child.h"

#include <grp.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <exception>
#include <optional>
#include <system_error>

#include "support/child_process.h"

namespace installer::test_support {

namespace {

enum class ChildSetup { none, dropPrivileges, privateMounts };

// The marker makes even an empty result one byte long, so a message of no bytes can only mean that
// the child ended before reporting.
constexpr char kResultReturned = 'R';
constexpr char kResultFailed = 'F';

// A write may take only part of the bytes or be interrupted by a signal, so the loop resumes at
// the first unwritten byte.
void writeAll(int descriptor, const std::string& bytes) {
    std::size_t written = 0;
    while (written < bytes.size()) {
        const ssize_t count = write(descriptor, bytes.data() + written, bytes.size() - written);
        if (count < 0 && errno == EINTR) {
            continue;
        }
        if (count <= 0) {
            return;
        }
        written += static_cast<std::size_t>(count);
    }
}

// Call it straight after the failing call, before anything else can change errno.
std::string errnoText(const char* what) {
    return std::string(what) + ": " + std::strerror(errno);
}

// Returns an empty string when the setup worked, else why it did not.
std::string prepareChild(ChildSetup setup) {
    switch (setup) {
        case ChildSetup::none:
            return {};
        case ChildSetup::dropPrivileges:
            if (geteuid() != 0) {
                return {};
            }
            // Groups go first, then the gid, and the uid last: once setuid has given up root, the
            // process may no longer change its groups, and any left over could still grant access.
            if (setgroups(0, nullptr) != 0) {
                return errnoText("setgroups");
            }
            if (setgid(kUnprivilegedId) != 0) {
                return errnoText("setgid");
            }
            if (setuid(kUnprivilegedId) != 0) {
                return errnoText("setuid");
            }
            return {};
        case ChildSetup::privateMounts:
            if (unshare(CLONE_NEWNS) != 0) {
                return errnoText("mount namespace unavailable: unshare");
            }
            // A new namespace keeps the propagation of the mounts it copies, so under a shared "/"
            // new mounts would still reach the rest of the machine. MS_REC applies the change to
            // every mount below "/" too.
            if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
                return errnoText("mount namespace unavailable: private propagation");
            }
            return {};
    }
    return "unknown setup";
}

void runChild(int descriptor, ChildSetup setup, const std::function<std::string()>& body) {
    std::string result;
    if (std::string problem = prepareChild(setup); !problem.empty()) {
        result = kResultFailed + problem;
    } else {
        // Exceptions cannot cross a process boundary, so each becomes a failure message.
        try {
            result = kResultReturned + body();
        } catch (const std::exception& error) {
            result = kResultFailed + std::string("exception in child: ") + error.what();
        } catch (...) {
            result = kResultFailed + std::string("unknown exception in child");
        }
    }
    writeAll(descriptor, result);
}

std::string runForked(ChildSetup setup, const std::function<std::string()>& body) {
    std::optional<ChildProcess> child;
    try {
        child.emplace(
            ChildProcess::fork([&](int descriptor) { runChild(descriptor, setup, body); }));
    } catch (const std::system_error& error) {
        throw ChildProcessFailure(error.what());
    }
    std::string received;
    std::string errors;
    // Output is read before the wait, because a child with more text than the pipe holds blocks
    // until someone reads it. The deadline is the largest time point, so a slow body is not cut
    // short.
    child->collectOutput(received, errors, std::chrono::steady_clock::time_point::max());
    const int status = child->wait();
    if (received.empty()) {
        throw ChildProcessFailure("child ended without a result (exit status " +
                                  std::to_string(status) + ")");
    }
    if (received.front() != kResultReturned) {
        throw ChildProcessFailure(received.substr(1));
    }
    return received.substr(1);
}

}  // namespace

std::string runAsUnprivilegedUser(const std::function<std::string()>& body) {
    return runForked(ChildSetup::dropPrivileges, body);
}

std::string runInChildProcess(const std::function<std::string()>& body) {
    return runForked(ChildSetup::none, body);
}

std::string runInPrivateMountNamespace(const std::function<std::string()>& body) {
    return runForked(ChildSetup::privateMounts, body);
}

}  // namespace installer::test_support
