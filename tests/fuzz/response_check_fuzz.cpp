// Feeds arbitrary response heads to the download response check: the input is split at line
// feeds into status, final URL, "Content-Range", "Content-Length", "ETag" and
// "Content-Encoding". The entry is the 5000-byte file of a throwaway cache, resumed at byte 1000
// under the stored ETag "v1". Properties: only PreflightError escapes, with one of the codes the
// check may raise; an accepted response is a 200 or a 206 whose range is exactly the rest of the
// file, and an accepted 206 kept the stored ETag.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "download/cache_entry.h"
#include "download/response_headers.h"
#include "foundation/preflight_error.h"
#include "foundation/preflight_records.h"

namespace {

namespace fs = std::filesystem;

constexpr std::string_view kUrl = "http://127.0.0.1:1/a?sign=x";

void require(bool condition) {
    if (!condition) {
        std::abort();
    }
}

const installer::PreflightResult& release() {
    static const installer::PreflightResult result = [] {
        std::string pattern = (fs::temp_directory_path() / "response-check-fuzz-XXXXXX").string();
        require(::mkdtemp(pattern.data()) != nullptr);
        static const fs::path root = pattern;
        std::atexit([] {
            std::error_code ignored;
            fs::remove_all(root, ignored);
        });
        // A Wine prefix whose drive C: holds the install directory.
        fs::create_directories(root / "drive_c" / "Apps");
        fs::create_directories(root / "dosdevices");
        fs::create_directory_symlink("../drive_c", root / "dosdevices" / "c:");
        ::setenv("WINEPREFIX", root.c_str(), 1);
        installer::PreflightResult r;
        r.version = "1.2.3";
        r.manifest_text = "{}";
        r.package.platform = "windows";
        r.package.arch = "x64";
        r.package.format = "nsis";
        installer::ManifestFile file;
        file.name = "Vantrell-Setup-1.2.3.exe";
        file.role = "installer";
        file.url = std::string(kUrl.substr(0, kUrl.find('?')));
        file.sha256 = std::string(64, 'a');
        file.bytes = 5000;
        r.package.files = {file};
        r.packages = {r.package};
        r.target.install_dir = root / "drive_c" / "Apps" / "Vantrell";
        r.target.cache_dir = root / "cache";
        fs::create_directories(r.target.cache_dir);
        return r;
    }();
    return result;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (lines.size() < 6) {
        const std::size_t end = input.find('\n', start);
        lines.emplace_back(input.substr(start, end == std::string_view::npos ? end : end - start));
        if (end == std::string_view::npos) {
            break;
        }
        start = end + 1;
    }
    lines.resize(6);

    installer::ResponseHeaders headers;
    try {
        headers.status = static_cast<std::int32_t>(installer::parseHeaderNumber(lines[0]) % 1000);
    } catch (const installer::PreflightError& error) {
        require(error.code == "download-range");
        headers.status = 0;
    }
    headers.url = lines[1].empty() ? std::string(kUrl) : lines[1];
    headers.contentRange = lines[2];
    headers.contentLength = lines[3];
    headers.etag = lines[4];
    headers.contentEncoding = lines[5];

    static std::unique_ptr<installer::CacheEntry> entry;
    if (!entry) {
        entry = std::make_unique<installer::CacheEntry>(release(), 0);
        fs::create_directories(entry->partialPath.parent_path());
        fs::create_directories(entry->recordPath.parent_path());
    }
    entry->offset = 1000;
    entry->etag = "\"v1\"";

    static const std::set<std::string> codes = {
        "download-redirect",  "download-encoding", "download-range",   "download-size",
        "download-identity",  "proxy-auth",        "download-missing", "download-auth",
        "download-forbidden", "download-limited",  "download-http"};
    try {
        entry->checkResponse(headers, std::string(kUrl));
    } catch (const installer::PreflightError& error) {
        require(codes.count(error.code) == 1);
        return 0;
    }
    require(headers.status == 200 || headers.status == 206);
    require(headers.url == kUrl);
    if (headers.status == 206) {
        require(entry->offset == 1000 && entry->etag == "\"v1\"");
        require(headers.contentRange.starts_with("bytes 1000-"));
    } else {
        require(entry->offset == 0 && headers.contentRange.empty());
    }
    entry->close();
    return 0;
}
