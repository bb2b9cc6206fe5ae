// Throughput and memory of sha256File.
//
//   sha256_bench [directory]      full run: prints the figures below
//   sha256_bench hash <file>      hashes one file with sha256File and prints its digest
//
// The full run creates its files in `directory` (default: a new directory under the system
// temporary directory, removed at the end) and reports:
//   - speed: sha256File against "openssl dgst -sha256" on the same 1 GiB file of random bytes,
//     both run as child processes, the file already in the page cache; best of several rounds,
//     given as a ratio of speeds (1.0 = as fast as OpenSSL's own tool, goal >= 0.9);
//   - memory: the peak resident set of a child that hashes an empty file, a 1 GiB and a 4 GiB
//     file (sparse), which must not grow with the file.
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "foundation/preflight_error.h"
#include "foundation/sha256.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
constexpr std::uint64_t kGiB = 1024ull * 1024 * 1024;
constexpr int kRounds = 3;

struct ChildRun {
    std::string output;   // first line of standard output
    double seconds = 0;   // wall time from spawn to exit
    long peakRssKiB = 0;  // ru_maxrss of the child
    int exitStatus = -1;
};

ChildRun runChild(const std::vector<std::string>& arguments) {
    int pipeFds[2];
    if (::pipe2(pipeFds, O_CLOEXEC) != 0) {
        throw std::runtime_error("pipe2 failed");
    }
    std::vector<char*> argv;
    std::vector<std::string> copies = arguments;
    for (std::string& argument : copies) {
        argv.push_back(argument.data());
    }
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDOUT_FILENO);

    ChildRun run;
    const auto start = std::chrono::steady_clock::now();
    pid_t pid = -1;
    const int spawned = ::posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipeFds[1]);
    if (spawned != 0) {
        ::close(pipeFds[0]);
        throw std::runtime_error("cannot start " + arguments[0]);
    }
    char buffer[4096];
    ssize_t count = 0;
    while ((count = ::read(pipeFds[0], buffer, sizeof buffer)) > 0) {
        run.output.append(buffer, static_cast<std::size_t>(count));
    }
    ::close(pipeFds[0]);
    int status = 0;
    rusage usage{};
    while (::wait4(pid, &status, 0, &usage) < 0 && errno == EINTR) {
    }
    run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    run.peakRssKiB = usage.ru_maxrss;
    run.exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    run.output = run.output.substr(0, run.output.find('\n'));
    return run;
}

void writeRandomFile(const fs::path& path, std::uint64_t size) {
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) {
        throw std::runtime_error("cannot create " + path.string());
    }
    std::mt19937_64 random(20240229);
    std::vector<std::uint64_t> block(1 << 17);  // 1 MiB
    for (std::uint64_t written = 0; written < size; written += block.size() * 8) {
        for (std::uint64_t& word : block) {
            word = random();
        }
        if (std::fwrite(block.data(), 8, block.size(), file) != block.size()) {
            std::fclose(file);
            throw std::runtime_error("cannot write " + path.string());
        }
    }
    std::fclose(file);
}

void makeSparseFile(const fs::path& path, std::uint64_t size) {
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) {
        throw std::runtime_error("cannot create " + path.string());
    }
    std::fclose(file);
    fs::resize_file(path, size);
}

int hashOneFile(const fs::path& path) {
    try {
        std::cout << installer::sha256File(path, nullptr) << std::endl;
        return 0;
    } catch (const installer::PreflightError& error) {
        std::cerr << "sha256File: " << error.code << ": " << error.what() << "\n";
    } catch (const std::exception& error) {
        std::cerr << "sha256File: " << error.what() << "\n";
    }
    return 1;
}

ChildRun hashInChild(const std::string& self, const fs::path& file) {
    ChildRun run = runChild({self, "hash", file.string()});
    if (run.exitStatus != 0 || run.output.size() != 64) {
        throw std::runtime_error("hashing " + file.string() + " failed");
    }
    return run;
}

int fullRun(const std::string& self, fs::path directory) {
    bool removeDirectory = false;
    if (directory.empty()) {
        std::string pattern = (fs::temp_directory_path() / "vantrell-sha256-bench-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) {
            throw std::runtime_error("cannot create a temporary directory");
        }
        directory = pattern;
        removeDirectory = true;
    }
    struct Cleanup {
        fs::path directory;
        bool active;
        ~Cleanup() {
            if (active) {
                std::error_code ignored;
                fs::remove_all(directory, ignored);
            }
        }
    } cleanup{directory, removeDirectory};

    const fs::path random1 = directory / "random-1GiB.bin";
    std::cout << "writing " << random1.string() << " ..." << std::endl;
    writeRandomFile(random1, kGiB);

    // Warm the page cache and check that both tools agree on the digest.
    const ChildRun first = hashInChild(self, random1);
    const ChildRun reference = runChild({"openssl", "dgst", "-sha256", "-r", random1.string()});
    if (reference.exitStatus != 0 || reference.output.substr(0, 64) != first.output) {
        throw std::runtime_error("openssl and sha256File disagree: " + reference.output + " / " +
                                 first.output);
    }

    double bestOurs = 1e9;
    double bestOpenssl = 1e9;
    for (int round = 0; round < kRounds; ++round) {
        bestOurs = std::min(bestOurs, hashInChild(self, random1).seconds);
        bestOpenssl = std::min(
            bestOpenssl, runChild({"openssl", "dgst", "-sha256", "-r", random1.string()}).seconds);
    }
    const double mib = static_cast<double>(kGiB) / (1024 * 1024);
    std::printf("speed (1 GiB, best of %d, page cache warm)\n", kRounds);
    std::printf("  sha256File          %7.3f s  %8.1f MiB/s\n", bestOurs, mib / bestOurs);
    std::printf("  openssl dgst        %7.3f s  %8.1f MiB/s\n", bestOpenssl, mib / bestOpenssl);
    std::printf("  speed ratio         %7.3f x OpenSSL (goal >= 0.9)\n", bestOpenssl / bestOurs);
    fs::remove(random1);

    const fs::path empty = directory / "empty.bin";
    const fs::path sparse1 = directory / "sparse-1GiB.bin";
    const fs::path sparse4 = directory / "sparse-4GiB.bin";
    makeSparseFile(empty, 0);
    makeSparseFile(sparse1, kGiB);
    makeSparseFile(sparse4, 4 * kGiB);
    const long rssEmpty = hashInChild(self, empty).peakRssKiB;
    const long rss1 = hashInChild(self, sparse1).peakRssKiB;
    const long rss4 = hashInChild(self, sparse4).peakRssKiB;
    std::printf("peak resident set of the hashing process\n");
    std::printf("  empty file          %7ld KiB\n", rssEmpty);
    std::printf("  1 GiB (sparse)      %7ld KiB\n", rss1);
    std::printf("  4 GiB (sparse)      %7ld KiB  (growth from 1 GiB: %ld KiB)\n", rss4,
                rss4 - rss1);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string self = fs::read_symlink("/proc/self/exe").string();
    try {
        if (argc == 3 && std::string(argv[1]) == "hash") {
            return hashOneFile(argv[2]);
        }
        if (argc <= 2) {
            return fullRun(self, argc == 2 ? fs::path(argv[1]) : fs::path());
        }
        std::cerr << "usage: sha256_bench [directory] | sha256_bench hash <file>\n";
        return 64;
    } catch (const std::exception& error) {
        std::cerr << "sha256_bench: " << error.what() << "\n";
        return 1;
    }
}
