#include "support/unprivileged_child.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <stdexcept>
#include <string>

// The forked-child helper that the permission tests rely on: if it silently kept root, every
// "access denied" test would pass vacuously or fail for the wrong reason.
namespace installer::test_support {
namespace {

TEST(UnprivilegedChild, RunsAsAnOrdinaryUserAndReportsWhatTheBodyReturnsOrThrows) {
    const auto identity = runAsUnprivilegedUser(
        [] { return std::to_string(getuid()) + ":" + std::to_string(getgid()); });
    if (geteuid() == 0) {
        EXPECT_EQ(identity, "65534:65534");
        EXPECT_EQ(getuid(), 0u);  // only the child gave up root
    } else {
        EXPECT_EQ(identity, std::to_string(getuid()) + ":" + std::to_string(getgid()));
    }

    EXPECT_EQ(runInChildProcess([] { return std::string("a\0b\n", 4); }), std::string("a\0b\n", 4));
    try {
        runAsUnprivilegedUser([]() -> std::string { throw std::runtime_error("broken body"); });
        ADD_FAILURE() << "no failure reported";
    } catch (const ChildProcessFailure& failure) {
        EXPECT_EQ(std::string(failure.what()), "exception in child: broken body");
    }
    try {
        runInChildProcess([]() -> std::string { _exit(3); });
        ADD_FAILURE() << "no failure reported";
    } catch (const ChildProcessFailure& failure) {
        EXPECT_TRUE(std::string(failure.what()).starts_with("child ended without a result"));
    }
}

}  // namespace
}  // namespace installer::test_support
