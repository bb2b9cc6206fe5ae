#include <gtest/gtest.h>

#include "platform/host_system.h"

// The machine the tests run on, as the system reports it: a Windows 7 or later on x64 (the test
// programs are x64 programs, so a 32-bit or ARM machine would not run them natively).
namespace installer::platform {
namespace {

TEST(HostSystem, ReportsTheMachinesVersionAndArchitecture) {
    const auto version = windowsVersion();
    ASSERT_TRUE(version);
    EXPECT_TRUE(version->major > 6 || (version->major == 6 && version->minor >= 1))
        << version->major << "." << version->minor;
    EXPECT_GT(version->build, 0u);
    EXPECT_EQ(nativeArchitecture(), MachineArchitecture::Amd64);
}

}  // namespace
}  // namespace installer::platform
