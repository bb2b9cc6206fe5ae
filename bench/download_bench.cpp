// The download pipeline's figures (see run-download-bench):
//   download_bench fetch <url> <bytes> <sha256> <work dir>
//       downloads <url> with the download service into a cache under <work dir> (a throwaway
//       Wine prefix there holds the install directory) until it is verified, then prints
//       "transfer_seconds=<s> total_seconds=<s> peak_rss_kib=<kib>".
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include <wx/app.h>
#include <wx/apptrait.h>
#include <wx/evtloop.h>
#include <wx/init.h>

#include "download/download_service.h"
#include "foundation/status_model.h"

namespace {

using Clock = std::chrono::steady_clock;

// Returns 0 once the service ends in DownloadReady and 1 otherwise. The calling thread drives the
// wx event loop itself until the service reports that it has stopped.
int fetch(const std::string& url, std::uint64_t bytes, const std::string& sha256,
          const std::filesystem::path& work) {
    // A throwaway Windows machine: drive C: of a Wine prefix holds the install directory.
    const std::filesystem::path prefix = work / "prefix";
    std::filesystem::create_directories(prefix / "drive_c" / "Apps");
    std::filesystem::create_directories(prefix / "dosdevices");
    std::error_code ignored;
    // The target is relative to dosdevices, so it resolves to the prefix's own drive_c. With the
    // error_code overload, a link left by an earlier run in the same work directory does not
    // throw.
    std::filesystem::create_directory_symlink("../drive_c", prefix / "dosdevices" / "c:", ignored);
    ::setenv("WINEPREFIX", prefix.c_str(), 1);
    std::filesystem::create_directories(work / "cache");

    wxInitializer initializer;
    std::unique_ptr<wxEventLoopBase> loop(
        wxAppConsole::GetInstance()->GetTraits()->CreateEventLoop());
    // Declared after the loop, so it is destroyed first and the loop is no longer the active one
    // when it is freed.
    wxEventLoopActivator activator(loop.get());

    installer::ManifestFile file;
    file.name = "Vantrell-Setup-1.2.3.exe";
    file.role = "installer";
    file.url = url;
    file.bytes = bytes;
    file.sha256 = sha256;
    auto result = std::make_shared<installer::PreflightResult>();
    result->version = "1.2.3";
    result->manifest_text = "{\"bench\":1}";
    result->package.platform = "windows";
    result->package.arch = "x64";
    result->package.format = "nsis";
    result->package.files = {file};
    // This stores a copy, so the package must be completely filled in, files included, before this
    // line.
    result->packages = {result->package};
    result->target.install_dir = prefix / "drive_c" / "Apps" / "Vantrell";
    result->target.cache_dir = work / "cache";

    installer::StatusModel model;
    const Clock::time_point started = Clock::now();
    Clock::time_point transferred{};
    model.onChanged = [&] {
        // A default time_point means "not seen yet", so only the first change to Verifying is
        // timed and later notifications leave it alone.
        if (transferred == Clock::time_point{} &&
            model.current().phase == installer::InstallPhase::Verifying) {
            transferred = Clock::now();
        }
    };
    installer::DownloadConfig config;
    config.testEntry = true;
    installer::DownloadService service(&model, config);
    bool stopped = false;
    service.onStopped = [&] { stopped = true; };
    service.start(result);
    while (!stopped) {
        wxAppConsole::GetInstance()->ProcessPendingEvents();
        // Checked again because the events just processed may have set the flag; waiting another
        // 50 ms would then inflate total_seconds.
        if (!stopped) {
            loop->DispatchTimeout(50);
        }
    }
    const Clock::time_point finished = Clock::now();
    if (model.current().phase != installer::InstallPhase::DownloadReady) {
        std::cerr << "download failed: " << model.current().code << "\n";
        return 1;
    }
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    // Both figures count from the same start, so total includes transfer: 2 s of transfer and 0.5
    // s of verification print as 2 and 2.5.
    const auto seconds = [](Clock::duration d) { return std::chrono::duration<double>(d).count(); };
    std::cout << "transfer_seconds=" << seconds(transferred - started)
              << " total_seconds=" << seconds(finished - started)
              << " peak_rss_kib=" << usage.ru_maxrss << std::endl;
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    const std::vector<std::string> args(argv + 1, argv + argc);
    // The program name is already dropped, so the command word and its four operands make five.
    if (args.size() == 5 && args[0] == "fetch") {
        return fetch(args[1], std::stoull(args[2]), args[3], args[4]);
    }
    std::cerr << "usage: download_bench fetch <url> <bytes> <sha256> <work dir>\n";
    return 64;
}
