// Runs the download service for one package file the way the installer does after its preflight
// (test entry: the manifest URL is fetched directly), so that a test can kill it mid-download
// and start it again. Prints "downloading" once the first body bytes are on disk, then the final
// phase and code ("ready", or "error <code>", "cancelled").
// Usage: download_runner <install dir> <cache root> <url> <bytes> <sha256> <manifest text>
// Exit status 0 when the file is verified in the cache, 1 otherwise, 64 for bad usage.
#include <cstdint>
#include <iostream>
#include <memory>
#include <string>

#include <wx/app.h>
#include <wx/apptrait.h>
#include <wx/evtloop.h>
#include <wx/init.h>

#include "download/download_service.h"
#include "foundation/preflight_records.h"
#include "foundation/status_model.h"

int main(int argc, char** argv) {
    if (argc != 7) {
        std::cerr << "usage: download_runner <install dir> <cache root> <url> <bytes> <sha256> "
                     "<manifest text>\n";
        return 64;
    }
    wxInitializer initializer;
    if (!initializer.IsOk()) {
        std::cerr << "download_runner: the toolkit does not start\n";
        return 1;
    }
    std::unique_ptr<wxEventLoopBase> loop(
        wxAppConsole::GetInstance()->GetTraits()->CreateEventLoop());
    wxEventLoopActivator activator(loop.get());

    installer::ManifestFile file;
    file.name = "Vantrell-Setup-1.2.3.exe";
    file.role = "installer";
    file.url = argv[3];
    file.bytes = std::stoull(argv[4]);
    file.sha256 = argv[5];
    auto result = std::make_shared<installer::PreflightResult>();
    result->version = "1.2.3";
    result->manifest_text = argv[6];
    result->package.platform = "windows";
    result->package.arch = "x64";
    result->package.format = "nsis";
    result->package.files = {file};
    result->packages = {result->package};
    result->target.install_dir = argv[1];
    result->target.cache_dir = argv[2];

    installer::StatusModel model;
    bool announced = false;
    model.onChanged = [&] {
        const installer::StatusSnapshot& now = model.current();
        if (!announced && now.phase == installer::InstallPhase::Downloading &&
            now.downloadedBytes > 0) {
            announced = true;
            std::cout << "downloading" << std::endl;
        }
    };
    installer::DownloadConfig config;
    config.testEntry = true;
    config.stallTimeoutMs = 5000;
    config.retryBaseDelayMs = 100;
    installer::DownloadService service(&model, config);
    bool stopped = false;
    service.onStopped = [&] { stopped = true; };
    service.start(result);
    while (!stopped) {
        wxAppConsole::GetInstance()->ProcessPendingEvents();
        if (!stopped) {
            loop->DispatchTimeout(50);
        }
    }
    const installer::StatusSnapshot& last = model.current();
    if (last.phase == installer::InstallPhase::DownloadReady) {
        std::cout << "ready" << std::endl;
        return 0;
    }
    std::cout << (last.phase == installer::InstallPhase::Cancelled ? "cancelled" : "error ")
              << last.code << std::endl;
    return 1;
}
