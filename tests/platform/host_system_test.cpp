/*
 * Checks how the Windows version and machine architecture of a Linux host are derived from a Wine
 * prefix. The two table tests each call one function per row, the version test after writing that
 * row's registry text into the fixture's prefix. The probe tests then run probeHostPlatform as a
 * whole and compare either the strings it returns or the code, message and retry flag of the
 * PreflightError it throws. The prefix is chosen by process-wide state, the WINEPREFIX variable,
 * so a fixture has to stay alive while the platform functions run.
 */
#include "platform/host_system.h"

#include <gtest/gtest.h>
#include <sys/utsname.h>

#include <string>

#include "foundation/preflight_error.h"
#include "platform/linux/machine_architecture.h"
#include "preflight/host_platform.h"
#include "support/wine_prefix_fixture.h"

namespace installer {
namespace {

using platform::MachineArchitecture;
using platform::linux_host::RegistryFile;
using test_support::WinePrefixFixture;

// Both messages are compared in full with the text of the thrown error, so new wording in the
// probe has to be repeated here. As string_view operands they make EXPECT_EQ compare characters,
// not pointers.
constexpr std::string_view kVersionUnreadable = "无法读取 Windows 版本。";
constexpr std::string_view kArchitectureUnsupported =
    "当前系统架构不受支持。请选择运行 64 位 Windows 的 Intel 或 AMD 电脑。";

// A failed uname counts as another architecture, so the caller skips its test instead of failing
// it.
bool hostIsX86_64() {
    utsname host{};
    return uname(&host) == 0 && std::string_view(host.machine) == "x86_64";
}

// Turning the version into text lets a row expect a missing version as "(none)" and makes a
// mismatch readable.
std::string versionText(const std::optional<platform::WindowsVersion>& version) {
    if (!version) {
        return "(none)";
    }
    return std::to_string(version->major) + "." + std::to_string(version->minor) + "." +
           std::to_string(version->build);
}

// Four backslashes in this source are two in the file, because registry files escape the backslash
// in key names.
std::string currentVersionSection(std::string_view values) {
    return "[Software\\\\Microsoft\\\\Windows NT\\\\CurrentVersion] 1797258075\n" +
           std::string(values);
}

TEST(WindowsVersionTest, ReadsTheVersionValuesWindowsKeeps) {
    // The rows fix an order of precedence. A decimal string build number that fits 32 bits is
    // required first; 4294967296 is one too large. Major and minor then come from the two dwords
    // if both exist, otherwise from CurrentVersion split at its dot. With only the major dword
    // 0000000a present, build 17763 and CurrentVersion 6.3 give 6.3.17763, not 10.
    const struct {
        std::string name;
        std::string values;
        std::string expected;
    } cases[] = {
        {"windows 10 dwords", std::string(WinePrefixFixture::kWindows10), "10.0.18362"},
        {"windows 7 has no dwords: CurrentVersion gives major and minor",
         "\"CurrentBuildNumber\"=\"7601\"\n\"CurrentVersion\"=\"6.1\"\n", "6.1.7601"},
        {"the dwords win over CurrentVersion",
         "\"CurrentBuildNumber\"=\"17763\"\n\"CurrentMajorVersionNumber\"=dword:0000000a\n"
         "\"CurrentMinorVersionNumber\"=dword:00000000\n\"CurrentVersion\"=\"6.3\"\n",
         "10.0.17763"},
        {"one dword alone is not enough",
         "\"CurrentBuildNumber\"=\"17763\"\n\"CurrentMajorVersionNumber\"=dword:0000000a\n"
         "\"CurrentVersion\"=\"6.3\"\n",
         "6.3.17763"},
        {"no build number",
         "\"CurrentMajorVersionNumber\"=dword:0000000a\n"
         "\"CurrentMinorVersionNumber\"=dword:00000000\n",
         "(none)"},
        {"build number not decimal",
         "\"CurrentBuildNumber\"=\"18362a\"\n\"CurrentVersion\"=\"6.1\"\n", "(none)"},
        {"build number as a dword",
         "\"CurrentBuildNumber\"=dword:00004786\n"
         "\"CurrentVersion\"=\"6.1\"\n",
         "(none)"},
        {"build number too large",
         "\"CurrentBuildNumber\"=\"4294967296\"\n"
         "\"CurrentVersion\"=\"6.1\"\n",
         "(none)"},
        {"CurrentVersion without a dot",
         "\"CurrentBuildNumber\"=\"7601\"\n\"CurrentVersion\"=\"6\"\n", "(none)"},
        {"CurrentVersion with a sign",
         "\"CurrentBuildNumber\"=\"7601\"\n\"CurrentVersion\"=\"6.-1\"\n", "(none)"},
        {"no CurrentVersion key", "", "(none)"},
    };
    // One prefix serves every row, so windowsVersion has to read the registry anew on each call; a
    // remembered answer would fail the next row.
    WinePrefixFixture prefix;
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        // An empty row is written without the section header, which tests a registry that lacks
        // the key rather than one whose key has no values.
        prefix.writeSystemRegistry(row.values.starts_with("[") || row.values.empty()
                                       ? row.values
                                       : currentVersionSection(row.values));
        EXPECT_EQ(versionText(platform::windowsVersion()), row.expected);
    }
}

TEST(MachineArchitectureTest, CombinesTheHostMachineWithThePrefixArchitecture) {
    using Arch = RegistryFile::Architecture;
    // The prefix can narrow the host: x86_64 with a win32 prefix counts as X86. An unspecified
    // prefix architecture on x86_64 counts as 64-bit, while nullopt, a prefix that could not be
    // read, gives Unknown even for a known machine.
    const struct {
        std::string_view machine;
        std::optional<Arch> prefix;
        MachineArchitecture expected;
    } cases[] = {
        {"x86_64", Arch::Win64, MachineArchitecture::Amd64},
        {"x86_64", Arch::Unspecified, MachineArchitecture::Amd64},
        {"x86_64", Arch::Win32, MachineArchitecture::X86},
        {"x86_64", Arch::Other, MachineArchitecture::Unknown},
        {"x86_64", std::nullopt, MachineArchitecture::Unknown},
        {"aarch64", Arch::Win64, MachineArchitecture::Arm64},
        {"i686", Arch::Win32, MachineArchitecture::X86},
        {"riscv64", Arch::Win64, MachineArchitecture::Unknown},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(std::string(row.machine) + " prefix " +
                     (row.prefix ? std::to_string(static_cast<int>(*row.prefix)) : "unreadable"));
        EXPECT_EQ(platform::linux_host::architectureOf(row.machine, row.prefix), row.expected);
    }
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
    // The probe reports its own spelling, x64, not the x86_64 that uname gives.
    EXPECT_EQ(host.arch, "x64");
    EXPECT_EQ(host.os_version, "10.0.18362");
}

TEST(HostPlatformProbeTest, NoPrefixOrNoSystemRegistryIsAnUnreadableVersion) {
    WinePrefixFixture prefix;
    const auto expectUnreadable = [] {
        try {
            probeHostPlatform();
            // ADD_FAILURE records the failure and carries on, so this line reports a probe that
            // returned normally.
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
        // This replaces the variable for the whole process, so the block has to stay last: a check
        // after it would look at the missing directory instead of the fixture's prefix.
        setenv("WINEPREFIX", (prefix.prefix() / "missing").c_str(), 1);
        expectUnreadable();
    }
}

TEST(HostPlatformProbeTest, RefusesA32BitPrefixWithTheArchitectureMessage) {
    WinePrefixFixture prefix;
    // The version values stay readable and only the header marks the prefix as 32-bit, so the
    // refusal must come from the architecture and carry that message, not the one about the
    // version.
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
