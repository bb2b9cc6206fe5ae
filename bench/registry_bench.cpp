// Start-up cost of reading the prefix's registry, through the same calls as start-up: the keys
// start-up needs are declared (keepOnlyStartupRegistryKeys), then the Windows version key and the
// two known-folder keys are opened. For a normal prefix-sized system.reg, a 100 MB one and one
// with a key path 1,000,000 levels deep, each case runs in its own process (a throwaway prefix
// holding the file as its system.reg) and reports its wall time, the ratio of that time to one
// plain read of the same file in the same process, and the process's peak resident memory.
//
//   registry_bench [<directory for the generated files>]
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "app/startup_registry_keys.h"
#include "platform/registry.h"

namespace fs = std::filesystem;

namespace {

void writeKeys(std::ofstream& out, std::size_t keys) {
    for (std::size_t index = 0; index < keys; ++index) {
        out << "\n[Software\\\\Classes\\\\CLSID\\\\{" << index
            << "}\\\\InprocServer32] 1700000000\n"
            << "#time=1d9f0c0e1a2b3c4\n"
            << "@=\"C:\\\\windows\\\\system32\\\\module" << index << ".dll\"\n"
            << "\"ThreadingModel\"=\"Both\"\n";
    }
}

void writeFiles(const fs::path& directory) {
    const char* header =
        "WINE REGISTRY Version 2\n;; All keys relative to \\\\Machine\n#arch=win64\n";
    {
        std::ofstream normal(directory / "normal.reg", std::ios::binary);
        normal << header;
        writeKeys(normal, 14000);  // about 2 MB, the size of a fresh prefix's system.reg
        normal << "\n[Software\\\\Microsoft\\\\Windows\\\\CurrentVersion] 1\n"
               << "\"ProgramFilesDir\"=\"C:\\\\Program Files\"\n";
    }
    {
        std::ofstream large(directory / "large.reg", std::ios::binary);
        large << header;
        writeKeys(large, 700000);  // about 100 MB
    }
    {
        std::ofstream deep(directory / "deep.reg", std::ios::binary);
        deep << header << "\n[";
        for (int level = 0; level < 1000000; ++level) {
            deep << "k\\\\";
        }
        deep << "k] 1\n\"x\"=\"y\"\n";
    }
}

double secondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

int runCase(const fs::path& file) {
    auto start = std::chrono::steady_clock::now();
    {
        // Read a piece at a time, so that the reference adds nothing to the peak memory.
        std::ifstream in(file, std::ios::binary);
        std::string piece(1 << 20, '\0');
        std::size_t total = 0;
        while (in.read(piece.data(), static_cast<std::streamsize>(piece.size())) ||
               in.gcount() > 0) {
            total += static_cast<std::size_t>(in.gcount());
        }
        if (total == 0) {
            return 1;
        }
    }
    const double plainRead = secondsSince(start);
    // A throwaway prefix whose system.reg is the file.
    const fs::path prefix = file.parent_path() / (file.stem().string() + "-prefix");
    fs::create_directories(prefix);
    // A link, not a copy or a hard link: the file's own times stay as they were.
    fs::remove(prefix / "system.reg");
    fs::create_symlink(file, prefix / "system.reg");
    ::setenv("WINEPREFIX", prefix.c_str(), 1);

    using installer::platform::RegistryKey;
    using installer::platform::RegistryRoot;
    start = std::chrono::steady_clock::now();
    installer::keepOnlyStartupRegistryKeys("kestrin-vantrell");
    bool found = false;
    for (const wchar_t* key : {L"Software\\Microsoft\\Windows NT\\CurrentVersion",
                               L"Software\\Microsoft\\Windows\\CurrentVersion",
                               L"Software\\Microsoft\\Windows NT\\CurrentVersion\\ProfileList"}) {
        found = RegistryKey::open(RegistryRoot::LocalMachine, key).has_value() || found;
    }
    const double startup = secondsSince(start);
    if (file.stem() == "normal" && !found) {
        return 1;  // the normal prefix must answer
    }
    std::printf("%-10s %8.3f s  %8.1f x plain read", file.stem().c_str(), startup,
                startup / plainRead);
    std::fflush(stdout);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 3 && std::string(argv[1]) == "--case") {
        return runCase(argv[2]);
    }
    const fs::path directory =
        argc > 1 ? fs::path(argv[1]) : fs::temp_directory_path() / "registry-bench";
    fs::create_directories(directory);
    writeFiles(directory);
    // A registry file changed in the last seconds is read again at every lookup (file times are
    // too coarse to trust); the prefix's files at start-up are older than that.
    std::this_thread::sleep_for(std::chrono::milliseconds(2500));
    for (const char* name : {"normal.reg", "large.reg", "deep.reg"}) {
        const std::string path = (directory / name).string();
        std::fflush(stdout);
        const pid_t child = fork();
        if (child == 0) {
            execl("/proc/self/exe", argv[0], "--case", path.c_str(), nullptr);
            _exit(127);
        }
        int status = 0;
        rusage usage{};
        wait4(child, &status, 0, &usage);
        if (WIFEXITED(status) && WEXITSTATUS(status) == 0) {
            std::printf("  peak %7.1f MB\n", static_cast<double>(usage.ru_maxrss) / 1024.0);
        } else {
            std::printf("%-10s failed (%s %d)\n", name, WIFSIGNALED(status) ? "signal" : "status",
                        WIFSIGNALED(status) ? WTERMSIG(status) : WEXITSTATUS(status));
        }
        std::fflush(stdout);
    }
    fs::remove_all(directory);
    return 0;
}
