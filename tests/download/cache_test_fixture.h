/*
 * Builds the surroundings the cache tests share: directories in a Wine prefix, a hand-made
 * preflight result with digests computed from generated contents, and helpers that read, write and
 * download files. release() describes the files but puts nothing on disk. A test hands its result
 * to CacheEntry, and download() then takes the entry through prepare, saveRecord, write and
 * finalize in that order.
 */
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "download/cache_entry.h"
#include "download/cache_record.h"
#include "foundation/preflight_error.h"
#include "foundation/preflight_records.h"
#include "foundation/sha256.h"
#include "support/raised_failure.h"
#include "support/wine_prefix_fixture.h"

namespace installer::cache_test {

namespace fs = std::filesystem;

// A throwaway Wine prefix with an install directory on C: and a cache root reached through Z:,
// plus a release of one windows/x64 package whose two files have known contents.
class CacheTest : public ::testing::Test {
  protected:
    static constexpr const char* kManifest = R"({"version":"1.2.3","packages":[]})";

    CacheTest() {
        fs::create_directories(installDirectory);
        fs::create_directories(cacheRoot);
    }

    // Deterministic content: byte i of file `seed`.
    static std::string content(std::size_t size, unsigned seed = 1) {
        std::string text(size, '\0');
        for (std::size_t i = 0; i < size; ++i) {
            // The i >> 8 term keeps blocks of 256 bytes from repeating: for seed 1, byte 0 is 17
            // and byte 256 is 18, so a block written at a neighbouring block's offset shows up.
            text[i] = static_cast<char>((i * 131 + seed * 17 + (i >> 8)) & 0xff);
        }
        return text;
    }

    // An empty contents list means defaultContents. Index 0 becomes the installer and later ones
    // data archives. Digest and size come from the bytes themselves, so a full download can
    // verify.
    PreflightResult release(const fs::path& install, const std::string& manifest = kManifest,
                            const std::vector<std::string>& contents = {}) const {
        const std::vector<std::string>& files = contents.empty() ? defaultContents : contents;
        PreflightResult result;
        result.version = "1.2.3";
        result.manifest_text = manifest;
        result.package.platform = "windows";
        result.package.arch = "x64";
        result.package.format = "nsis";
        for (std::size_t i = 0; i < files.size(); ++i) {
            ManifestFile file;
            file.name = i == 0 ? "Vantrell-Setup-1.2.3.exe" : "data-" + std::to_string(i) + ".7z";
            file.role = i == 0 ? "installer" : "data";
            file.url = "https://downloads.example.test/vantrell/1.2.3/" + file.name;
            file.sha256 = sha256Hex(files[i]);
            file.bytes = files[i].size();
            result.package.files.push_back(file);
        }
        result.packages = {result.package};
        result.target.install_dir = install;
        result.target.cache_dir = cacheRoot;
        return result;
    }
    PreflightResult release() const { return release(installDirectory); }

    static void writeFile(const fs::path& path, std::string_view text) {
        fs::create_directories(path.parent_path());
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(text.data(), static_cast<std::streamsize>(text.size()));
        ASSERT_TRUE(out.good()) << path;
    }

    // A missing file reads as an empty string.
    static std::string readFile(const fs::path& path) {
        std::ifstream in(path, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }

    // Downloads `text` into `entry` through its own operations, as the download service would.
    static void download(CacheEntry& entry, const std::string& text, const std::string& etag) {
        // Requires that the payload is not complete yet. Starting at entry.offset lets the helper
        // also finish a partial, as the bytes before it are already there.
        ASSERT_FALSE(entry.prepare(nullptr));
        entry.etag = etag;
        entry.saveRecord();
        const std::string rest = text.substr(entry.offset);
        entry.write(rest.data(), rest.size());
        entry.finalize(nullptr);
    }

    // Has to stay ahead of the two paths, which are initialized from it in order of declaration.
    test_support::WinePrefixFixture prefix;
    fs::path installDirectory = prefix.driveC() / "Apps" / "Vantrell";
    fs::path cacheRoot = prefix.prefix() / "cache-root";
    std::vector<std::string> defaultContents = {content(300000, 1), content(5000, 2)};
};

using test_support::failureOf;

}  // namespace installer::cache_test
