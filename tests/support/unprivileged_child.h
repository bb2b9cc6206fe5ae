#pragma once

#include <functional>
#include <stdexcept>
#include <string>

namespace installer::test_support {

// Runs a piece of a test in a forked child process and hands its result back to the parent.
//
// Permission tests must see what an ordinary user sees: root passes every permission check on
// Linux, and the tests often run as root. runAsUnprivilegedUser forks; when the process runs as
// root the child drops its supplementary groups, then its group and user to 65534 (nogroup /
// nobody); otherwise the child keeps the caller's identity, which is already unprivileged. The
// child runs `body` and writes its returned text to a pipe; the parent waits for the child and
// returns that text.
//
//   auto code = runAsUnprivilegedUser([&] {
//       try { installer::isReparsePoint(lockedDirectory / "x"); return std::string("none"); }
//       catch (const installer::PreflightError& e) { return e.code + "|" + e.what(); }
//   });
//   EXPECT_EQ(code.substr(0, 17), "path-inaccessible");
//
// What the child can reach: everything it touches must be reachable by user 65534, so give the
// test tree and its ancestors search permission for others (0755; mkdtemp makes 0700 trees).
// Catch failures inside `body` and turn them into text: an exception that escapes it is
// reported to the parent as ChildProcessFailure with its what(), and so is a child that dies,
// cannot drop its privileges or is killed. The child never returns into the test framework: it
// ends with _exit, so gtest assertions inside `body` are not seen by the parent - return text
// and assert in the parent. Call it from the test's main thread while no other test thread
// holds a lock the child could need (the child inherits only the calling thread).
std::string runAsUnprivilegedUser(const std::function<std::string()>& body);

// Runs `body` in a forked child with the caller's identity (no privilege change); same result
// and failure rules as runAsUnprivilegedUser. Useful for changes that must not outlive the test,
// such as a private mount namespace (see runInPrivateMountNamespace).
std::string runInChildProcess(const std::function<std::string()>& body);

// Runs `body` in a forked child that first moves into a private mount namespace (unshare
// CLONE_NEWNS, propagation made private), so mounts it makes vanish when it ends and are never
// seen by the rest of the machine. Needs CAP_SYS_ADMIN: throws ChildProcessFailure whose what()
// starts with "mount namespace unavailable" when the machine refuses, so callers can skip.
std::string runInPrivateMountNamespace(const std::function<std::string()>& body);

// The child could not run `body` to its end.
class ChildProcessFailure : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// The uid and gid the unprivileged child takes when the tests run as root.
inline constexpr unsigned kUnprivilegedId = 65534;

}  // namespace installer::test_support
