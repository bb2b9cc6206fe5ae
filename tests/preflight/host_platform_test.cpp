/*
 * Points the platform probe at Wine prefixes built by a fixture and checks what it reports or
 * throws. A readable 64-bit Windows 10 registry gives a HostPlatform; a missing registry or a
 * 32-bit prefix gives a PreflightError. Both failures share one code, so the message is what tells
 * them apart, and neither may be retried.
 */
#include "preflight/host_platform.h"

#include <gtest/gtest.h>
#include <sys/utsname.h>

#include <cstdlib>
#include <string>
#include <string_view>

#include "foundation/preflight_error.h"
#include "support/wine_prefix_fixture.h"

namespace installer {
namespace {

using test_support::WinePrefixFixture;

constexpr std::string_view kVersionUnreadable = "无法读取 Windows 版本。";
constexpr std::string_view kArchitectureUnsupported =
    "当前系统架构不受支持。请选择运行 64 位 Windows 的 Intel 或 AMD 电脑。";

bool hostIsX86_64() {
    utsname host{};
    return uname(&host) == 0 && std::string_view(host.machine) == "x86_64";
}

// The three ways the probe ends on this host: a Windows 10 prefix, no Windows at all, and a
// 32-bit Windows.
TEST(HostPlatformProbeTest, ReportsAWindows10Prefix) {
    if (!hostIsX86_64()) {
        GTEST_SKIP() << "a 64-bit Windows prefix runs only on an x86_64 host";
    }
    WinePrefixFixture prefix;
    prefix.writeSystemRegistry(WinePrefixFixture::kWindows10);
    const HostPlatform host = probeHostPlatform();
    EXPECT_EQ(host.os, "windows");
    EXPECT_EQ(host.arch, "x64");
    EXPECT_EQ(host.os_version, "10.0.18362");
}

TEST(HostPlatformProbeTest, NoPrefixOrNoSystemRegistryIsAnUnreadableVersion) {
    WinePrefixFixture prefix;
    // Calling the probe without an exception is a failure too, which ADD_FAILURE records;
    // otherwise the test would pass with nothing checked.
    const auto expectUnreadable = [] {
        try {
            probeHostPlatform();
            ADD_FAILURE() << "the probe succeeded";
        } catch (const PreflightError& error) {
            EXPECT_EQ(error.code, "platform-unsupported");
            EXPECT_EQ(error.what(), kVersionUnreadable);
            EXPECT_FALSE(error.retryable);
        }
    };
    {
        SCOPED_TRACE("prefix without system.reg");
        expectUnreadable();
    }
    {
        SCOPED_TRACE("prefix directory missing");
        // The last argument 1 replaces a WINEPREFIX that is already set. The fixture's directory
        // itself stays, and only the path below it is absent.
        setenv("WINEPREFIX", (prefix.prefix() / "missing").c_str(), 1);
        expectUnreadable();
    }
}

TEST(HostPlatformProbeTest, RefusesA32BitPrefixWithTheArchitectureMessage) {
    WinePrefixFixture prefix;
    // The win32 mark comes before the same Windows 10 content the first test accepts, so the
    // refusal comes from the architecture and not from the version.
    prefix.writeSystemRegistry("WINE REGISTRY Version 2\n#arch=win32\n\n" +
                               std::string(WinePrefixFixture::kWindows10));
    try {
        probeHostPlatform();
        ADD_FAILURE() << "the probe succeeded";
    } catch (const PreflightError& error) {
        EXPECT_EQ(error.code, "platform-unsupported");
        EXPECT_EQ(error.what(), kArchitectureUnsupported);
        EXPECT_FALSE(error.retryable);
    }
}

}  // namespace
}  // namespace installer
