// Start-up cost of hostile registry files and a hostile package diagnostics log, through the calls
// the installer makes: the start-up keys are declared (keepOnlyStartupRegistryKeys), the Windows
// version and known-folder keys are opened, earlier installations are discovered from the
// uninstall entries (discoverInstances) and the package's diagnostics log is read
// (readInstallerDiagnostics). Each case runs in its own process in a throwaway prefix and
// reports the wall time of that sequence, its ratio to the plain prefix of the same run and the
// process's peak resident memory; a case still running after the time limit is killed.
//
//   hostile_startup_bench [<large MB> [<uninstall entries> [<log MiB> [<limit s> [<dir>]]]]]
//
// Defaults: 100 MB string value, 10000 uninstall entries, 32 MiB log, 120 s limit. The one-line
// registry file is five times the large size.
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "app/startup_registry_keys.h"
#include "foundation/install_directory_lock.h"
#include "foundation/sha256.h"
#include "install/installer_diagnostics.h"
#include "install/instance_discovery.h"
#include "platform/file_times.h"
#include "platform/registry.h"

namespace fs = std::filesystem;

namespace {

constexpr const char* kProduct = "kestrin-vantrell";
constexpr const char* kHeader =
    "WINE REGISTRY Version 2\n;; All keys relative to \\\\Machine\n#arch=win64\n";

struct Sizes {
    std::size_t largeBytes = 100'000'000;
    std::size_t uninstallEntries = 10'000;
    std::size_t logBytes = 32u << 20;
    unsigned limitSeconds = 120;
};

// What a fresh prefix's system.reg holds, about 2 MB: the keys start-up reads among many others.
void writePlainRegistry(std::ofstream& out, const std::string& extraVersionValue = {}) {
    out << kHeader;
    for (std::size_t index = 0; index < 14000; ++index) {
        out << "\n[Software\\\\Classes\\\\CLSID\\\\{" << index
            << "}\\\\InprocServer32] 1700000000\n"
            << "@=\"C:\\\\windows\\\\system32\\\\module" << index << ".dll\"\n"
            << "\"ThreadingModel\"=\"Both\"\n";
    }
    out << "\n[Software\\\\Microsoft\\\\Windows NT\\\\CurrentVersion] 1\n"
        << "\"CurrentBuildNumber\"=\"19045\"\n"
        << "\"CurrentMajorVersionNumber\"=dword:0000000a\n"
        << "\"CurrentMinorVersionNumber\"=dword:00000000\n"
        << extraVersionValue
        << "\n[Software\\\\Microsoft\\\\Windows NT\\\\CurrentVersion\\\\ProfileList] 1\n"
        << "\"ProgramData\"=str(2):\"C:\\\\ProgramData\"\n"
        << "\n[Software\\\\Microsoft\\\\Windows\\\\CurrentVersion] 1\n"
        << "\"ProgramFilesDir\"=\"C:\\\\Program Files\"\n";
}

fs::path installDirectoryOf(const fs::path& prefix) {
    return prefix / "drive_c" / "Program Files" / "Vantrell";
}

fs::path makePrefix(const fs::path& root, const std::string& name) {
    const fs::path prefix = root / name;
    fs::create_directories(prefix / "drive_c" / "ProgramData");
    fs::create_directories(prefix / "dosdevices");
    fs::create_symlink("../drive_c", prefix / "dosdevices" / "c:");
    std::ofstream(prefix / "user.reg", std::ios::binary) << kHeader;
    return prefix;
}

void writeCases(const fs::path& root, const Sizes& sizes) {
    {
        std::ofstream out(makePrefix(root, "plain") / "system.reg", std::ios::binary);
        writePlainRegistry(out);
    }
    {
        // One string value of the large size in a key start-up keeps.
        std::string value = "\"Hostile\"=\"";
        value.append(sizes.largeBytes, 'v');
        value += "\"\n";
        std::ofstream out(makePrefix(root, "long-value") / "system.reg", std::ios::binary);
        writePlainRegistry(out, value);
    }
    {
        // Uninstall entries named like the product's, each with a location that passes the
        // location rules, so discovery examines every one.
        std::ofstream out(makePrefix(root, "uninstall") / "system.reg", std::ios::binary);
        writePlainRegistry(out);
        char digest[32];
        for (std::size_t index = 0; index < sizes.uninstallEntries; ++index) {
            std::snprintf(digest, sizeof digest, "%024zx", index);
            out << "\n[Software\\\\Microsoft\\\\Windows\\\\CurrentVersion\\\\Uninstall\\\\"
                << kProduct << "-" << digest << "] 1700000000\n"
                << "\"DisplayName\"=\"Vantrell\"\n"
                << "\"InstallLocation\"=\"C:\\\\Apps\\\\entry" << index << "\"\n";
        }
    }
    {
        // The header, then one line of five times the large size.
        std::ofstream out(makePrefix(root, "one-line") / "system.reg", std::ios::binary);
        out << kHeader << "\n[Software\\\\";
        const std::string piece(1 << 20, 'k');
        for (std::size_t written = 0; written < 5 * sizes.largeBytes; written += piece.size()) {
            out << piece;
        }
        out << "] 1\n";
    }
    {
        // A diagnostics log of the log size in the product's protected log directory.
        const fs::path prefix = makePrefix(root, "log");
        {
            std::ofstream out(prefix / "system.reg", std::ios::binary);
            writePlainRegistry(out);
        }
        const fs::path logs =
            prefix / "drive_c" / "ProgramData" / (std::string(kProduct) + "-installer-logs");
        fs::create_directories(logs);
        fs::permissions(logs, fs::perms(0755));
        // It names this run's target and version, so that every value of it is read.
        ::setenv("WINEPREFIX", prefix.c_str(), 1);
        const std::string target =
            installer::sha256Hex(installer::directoryIdentity(installDirectoryOf(prefix)));
        std::ofstream out(logs / "latest.ini", std::ios::binary);
        out << "[Error]\nTarget=" << target
            << "\nVersion=1.0.0\nCode=install-failed\nMessage=failed\n[Padding]\n";
        const std::string line = "Filler=" + std::string(120, 'f') + "\n";
        for (std::size_t written = 0; written < sizes.logBytes; written += line.size()) {
            out << line;
        }
    }
}

double secondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

int runCase(const fs::path& prefix, std::uint64_t startFileTime) {
    ::setenv("WINEPREFIX", prefix.c_str(), 1);
    using installer::platform::RegistryKey;
    using installer::platform::RegistryRoot;
    const auto start = std::chrono::steady_clock::now();
    installer::keepOnlyStartupRegistryKeys(kProduct);
    for (const wchar_t* key : {L"Software\\Microsoft\\Windows NT\\CurrentVersion",
                               L"Software\\Microsoft\\Windows\\CurrentVersion",
                               L"Software\\Microsoft\\Windows NT\\CurrentVersion\\ProfileList"}) {
        (void)RegistryKey::open(RegistryRoot::LocalMachine, key);
    }
    const auto instances = installer::discoverInstances(kProduct);
    const auto diagnostics = installer::readInstallerDiagnostics(
        kProduct, installDirectoryOf(prefix), "1.0.0", startFileTime);
    std::printf("%.3f %zu %d\n", secondsSince(start), instances.size(), diagnostics ? 1 : 0);
    return 0;
}

struct Measured {
    bool finished = false;
    double seconds = 0;
    double peakMegabytes = 0;
    std::string note;
};

Measured measure(const char* self, const fs::path& prefix, std::uint64_t startFileTime,
                 unsigned limitSeconds) {
    int output[2];
    if (pipe(output) != 0) {
        return {};
    }
    const auto start = std::chrono::steady_clock::now();
    const pid_t child = fork();
    if (child == 0) {
        dup2(output[1], 1);
        close(output[0]);
        close(output[1]);
        alarm(limitSeconds);  // the default action ends the case
        const std::string time = std::to_string(startFileTime);
        execl("/proc/self/exe", self, "--case", prefix.c_str(), time.c_str(), nullptr);
        _exit(127);
    }
    close(output[1]);
    std::string text;
    char buffer[256];
    for (ssize_t count; (count = read(output[0], buffer, sizeof buffer)) > 0;) {
        text.append(buffer, static_cast<std::size_t>(count));
    }
    close(output[0]);
    int status = 0;
    rusage usage{};
    wait4(child, &status, 0, &usage);
    Measured measured;
    measured.peakMegabytes = static_cast<double>(usage.ru_maxrss) / 1024.0;
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0) {
        measured.finished = true;
        measured.seconds = std::strtod(text.c_str(), nullptr);
    } else {
        measured.seconds = secondsSince(start);
        measured.note = WIFSIGNALED(status) && WTERMSIG(status) == SIGALRM
                            ? "killed at the limit"
                            : "failed (" + std::to_string(status) + ")";
    }
    return measured;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 4 && std::string(argv[1]) == "--case") {
        return runCase(argv[2], std::strtoull(argv[3], nullptr, 10));
    }
    Sizes sizes;
    if (argc > 1) {
        sizes.largeBytes = std::strtoull(argv[1], nullptr, 10) * 1'000'000;
    }
    if (argc > 2) {
        sizes.uninstallEntries = std::strtoull(argv[2], nullptr, 10);
    }
    if (argc > 3) {
        sizes.logBytes = std::strtoull(argv[3], nullptr, 10) << 20;
    }
    if (argc > 4) {
        sizes.limitSeconds = static_cast<unsigned>(std::strtoul(argv[4], nullptr, 10));
    }
    const fs::path root =
        argc > 5 ? fs::path(argv[5]) : fs::temp_directory_path() / "hostile-startup-bench";
    fs::remove_all(root);
    fs::create_directories(root);
    fs::permissions(root, fs::perms(0755));
    const std::uint64_t startFileTime = installer::platform::currentFileTime();
    writeCases(root, sizes);
    // A registry file changed in the last seconds is read again at every lookup; the prefix's
    // files at start-up are older than that.
    std::this_thread::sleep_for(std::chrono::milliseconds(2500));

    const std::string large = std::to_string(sizes.largeBytes / 1'000'000) + " MB";
    struct Case {
        std::string name;
        std::string what;
    };
    const std::vector<Case> cases{
        {"plain", "a plain 2 MB system.reg (the reference)"},
        {"long-value", "a " + large + " string value in a kept key"},
        {"uninstall", std::to_string(sizes.uninstallEntries) + " uninstall entries"},
        {"one-line",
         "a system.reg with a " + std::to_string(5 * sizes.largeBytes / 1'000'000) + " MB line"},
        {"log", "a " + std::to_string(sizes.logBytes >> 20) + " MiB diagnostics log"},
    };
    std::printf("%-11s %-38s %10s %10s %10s\n", "case", "input", "time s", "x plain", "peak MB");
    double reference = 0;
    for (const Case& each : cases) {
        const Measured measured =
            measure(argv[0], root / each.name, startFileTime, sizes.limitSeconds);
        if (each.name == "plain") {
            reference = measured.seconds;
        }
        std::printf("%-11s %-38s %10.3f %10.1f %10.1f  %s\n", each.name.c_str(), each.what.c_str(),
                    measured.seconds, reference > 0 ? measured.seconds / reference : 0.0,
                    measured.peakMegabytes, measured.note.c_str());
        std::fflush(stdout);
        fs::remove_all(root / each.name);
    }
    fs::remove_all(root);
    return 0;
}
