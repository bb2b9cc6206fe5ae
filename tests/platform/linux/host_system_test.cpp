/*
 * Checks two pieces of host detection: the Windows version taken from a Wine prefix's registry,
 * and the machine architecture worked out from the host's machine name and the prefix's
 * architecture. The version test writes registry text through the fixture and then calls
 * windowsVersion(), which takes no argument and finds the prefix that the live fixture set up. The
 * architecture test needs no prefix, because architectureOf() receives both inputs directly. Both
 * run as tables whose trace names the failing row.
 */
#include "platform/host_system.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/linux/machine_architecture.h"
#include "support/wine_prefix_fixture.h"

namespace installer {
namespace {

using platform::MachineArchitecture;
using platform::linux_host::RegistryFile;
using test_support::WinePrefixFixture;

// Turns a missing version into "(none)", so that rows expecting a version and rows expecting none
// share one string column.
std::string versionText(const std::optional<platform::WindowsVersion>& version) {
    if (!version) {
        return "(none)";
    }
    return std::to_string(version->major) + "." + std::to_string(version->minor) + "." +
           std::to_string(version->build);
}

// Wraps value lines in their key header. Four backslashes in the source become two in the text,
// which is how the registry file writes one path separator.
std::string currentVersionSection(std::string_view values) {
    return "[Software\\\\Microsoft\\\\Windows NT\\\\CurrentVersion] 1797258075\n" +
           std::string(values);
}

// Major and minor come from the two dwords together or else from CurrentVersion, never mixed: a
// lone major of 0x0a beside "6.3" gives 6.3, not 10.3. The build must be a decimal string;
// dword:00004786 is a plain 18310 and is still refused for its type. The value 4294967296 is 2^32,
// one more than an unsigned 32-bit number can hold.
TEST(WindowsVersionTest, ReadsTheVersionValuesWindowsKeeps) {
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
    // One prefix serves all rows and its registry is rewritten for each, so a version remembered
    // from an earlier row would fail the next.
    WinePrefixFixture prefix;
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        // Text that already has a section header goes in unchanged. Empty text must stay empty
        // too, since wrapping it would create the key that the last row needs to be absent.
        prefix.writeSystemRegistry(row.values.starts_with("[") || row.values.empty()
                                       ? row.values
                                       : currentVersionSection(row.values));
        EXPECT_EQ(versionText(platform::windowsVersion()), row.expected);
    }
}

// A 64-bit host with a 32-bit prefix counts as X86, because the prefix limits what can run. An
// unspecified prefix on x86_64 is taken as 64-bit, while an unreadable one gives Unknown, as does
// an unlisted machine name such as riscv64.
TEST(MachineArchitectureTest, CombinesTheHostMachineWithThePrefixArchitecture) {
    using Arch = RegistryFile::Architecture;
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

}  // namespace
}  // namespace installer
