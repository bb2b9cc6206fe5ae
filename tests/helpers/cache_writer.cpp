// Downloads into one cache entry forever, the way the download service does, so that a test can
// kill it at any instant and check what the next run finds. Reports "ready" on standard output
// once the entry is prepared; from then on every moment is a fair place to be killed.
// Usage: cache_writer <write|record> <install dir> <cache root> <bytes> <sha256> <manifest text>
//   write   one server copy ("copy") downloaded in 64 KiB pieces, verified, then thrown away and
//           downloaded again
//   record  server copy after server copy ("copy-N"): each restarts the partial from zero and
//           saves its record, then appends three 4 KiB pieces with the record saved after each
//           piece
// Byte i of copy N is (i * 131 + (N + 1) * 17 + (i >> 8)) & 0xff. Exit status 64 for bad
// usage, 70 when a cache operation fails.
#include <cstdint>
#include <cstdio>
#include <exception>
#include <iostream>
#include <string>
#include <vector>

#include "download/cache_entry.h"
#include "foundation/preflight_records.h"

namespace {

std::vector<char> piece(std::uint64_t from, std::size_t size, unsigned copy) {
    std::vector<char> bytes(size);
    for (std::size_t k = 0; k < size; ++k) {
        const std::uint64_t i = from + k;
        bytes[k] = static_cast<char>((i * 131 + (copy + 1) * 17 + (i >> 8)) & 0xff);
    }
    return bytes;
}

void writeForever(installer::CacheEntry& entry) {
    while (true) {
        if (entry.prepare(nullptr)) {
            entry.discard();
            continue;
        }
        entry.etag = "\"copy\"";
        entry.saveRecord();
        while (entry.offset < entry.bytes) {
            const std::size_t size = static_cast<std::size_t>(
                std::min<std::uint64_t>(65536, entry.bytes - entry.offset));
            const std::vector<char> bytes = piece(entry.offset, size, 0);
            entry.write(bytes.data(), bytes.size());
        }
        entry.finalize(nullptr);
    }
}

void recordForever(installer::CacheEntry& entry) {
    for (unsigned copy = 1;; ++copy) {
        // A fresh server copy: the partial restarts from zero before the record names the copy.
        entry.close();
        entry.offset = 0;
        entry.openPartial(true);
        entry.etag = "\"copy-" + std::to_string(copy) + "\"";
        entry.saveRecord();
        for (int round = 0; round < 3 && entry.bytes - entry.offset > 4096; ++round) {
            const std::vector<char> bytes = piece(entry.offset, 4096, copy);
            entry.write(bytes.data(), bytes.size());
            entry.saveRecord();
        }
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 7 || (std::string(argv[1]) != "write" && std::string(argv[1]) != "record")) {
        std::cerr << "usage: cache_writer <write|record> <install dir> <cache root> <bytes> "
                     "<sha256> <manifest text>\n";
        return 64;
    }
    try {
        installer::ManifestFile file;
        file.name = "Vantrell-Setup-1.2.3.exe";
        file.role = "installer";
        file.url = "https://downloads.example.test/vantrell/1.2.3/" + file.name;
        file.bytes = std::stoull(argv[4]);
        file.sha256 = argv[5];

        installer::PreflightResult result;
        result.version = "1.2.3";
        result.manifest_text = argv[6];
        result.package.platform = "windows";
        result.package.arch = "x64";
        result.package.format = "nsis";
        result.package.files = {file};
        result.packages = {result.package};
        result.target.install_dir = argv[2];
        result.target.cache_dir = argv[3];

        installer::CacheEntry entry(result, 0);
        const bool complete = entry.prepare(nullptr);
        std::cout << "ready" << std::endl;
        if (std::string(argv[1]) == "write") {
            if (complete) {
                entry.discard();
            }
            writeForever(entry);
        } else {
            recordForever(entry);
        }
    } catch (const std::exception& error) {
        std::cerr << "cache_writer: " << error.what() << "\n";
        return 70;
    }
}
