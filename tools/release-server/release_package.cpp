/*
 * Turns a directory of built installers and data archives into the description that a release
 * server publishes. The release-wide values are read from JSON first, then the directory is
 * scanned, and the matching files are sorted and hashed one after another. Hashing streams a file
 * through OpenSSL in blocks, so memory use does not grow with file size. Failures to open or parse
 * a file leave as std::runtime_error, and no partial package is returned.
 */
#include "release_package.h"

#include <openssl/evp.h>

#include <algorithm>
#include <array>
#include <fstream>
#include <memory>
#include <stdexcept>

#include <nlohmann/json.hpp>

namespace installer::release_server {

namespace {

// Writes the high four bits before the low four, so a byte of 0x0a becomes "0a" and the text has
// exactly two characters per byte.
std::string hexOf(const unsigned char* bytes, std::size_t size) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string text;
    text.reserve(size * 2);
    for (std::size_t index = 0; index < size; ++index) {
        text += kDigits[bytes[index] >> 4];
        text += kDigits[bytes[index] & 0x0f];
    }
    return text;
}

}  // namespace

ReleaseInfo readReleaseInfo(const std::filesystem::path& releaseJson) {
    std::ifstream input(releaseJson, std::ios::binary);
    if (!input) {
        throw std::runtime_error("cannot read " + releaseJson.string());
    }
    try {
        const nlohmann::json json = nlohmann::json::parse(input);
        ReleaseInfo info;
        // at() throws for an absent member while value() further down keeps the default from
        // ReleaseInfo. Syntax errors, absent members and wrong types all arrive in the catch
        // below, which adds the file's path to the message.
        info.version = json.at("version").get<std::string>();
        info.minimumInstallerVersion = json.at("minimum_installer_version").get<std::string>();
        info.minimumOsVersion = json.at("minimum_os_version").get<std::string>();
        info.installedBytes = json.at("installed_bytes").get<std::uint64_t>();
        info.stagingBytes = json.at("staging_bytes").get<std::uint64_t>();
        info.product = json.value("product", info.product);
        info.platform = json.value("platform", info.platform);
        info.arch = json.value("arch", info.arch);
        return info;
    } catch (const nlohmann::json::exception& error) {
        throw std::runtime_error(releaseJson.string() + ": " + error.what());
    }
}

ReleaseFile describeFile(const std::filesystem::path& path, std::string role) {
    std::ifstream input(path, std::ios::binary);
    if (!input) {
        throw std::runtime_error("cannot read " + path.string());
    }
    const std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(),
                                                                          EVP_MD_CTX_free);
    if (!context || EVP_DigestInit_ex(context.get(), EVP_sha256(), nullptr) != 1) {
        throw std::runtime_error("SHA-256 is unavailable");
    }
    std::vector<char> buffer(1 << 20);
    std::uint64_t bytes = 0;
    // The last read normally comes up short and sets eofbit and failbit together, yet gcount()
    // still reports the bytes it got, so they are hashed before the loop ends. An empty file makes
    // one pass with a count of 0 and gets the SHA-256 of no bytes.
    while (input) {
        input.read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
        const auto count = static_cast<std::size_t>(input.gcount());
        EVP_DigestUpdate(context.get(), buffer.data(), count);
        bytes += count;
    }
    // The loop also ends when a read fails midway. Without this test such a file would be
    // described with the size and hash of its readable beginning.
    if (!input.eof()) {
        throw std::runtime_error("cannot read " + path.string());
    }
    std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
    unsigned int digestSize = 0;
    EVP_DigestFinal_ex(context.get(), digest.data(), &digestSize);
    return {path.filename().string(), std::move(role), path, bytes,
            hexOf(digest.data(), digestSize)};
}

ReleasePackage readPackageDirectory(const std::filesystem::path& directory,
                                    const std::filesystem::path& releaseJson) {
    ReleasePackage package;
    package.info = readReleaseInfo(releaseJson.empty() ? directory / "release.json" : releaseJson);
    std::vector<std::filesystem::path> installers;
    std::vector<std::filesystem::path> data;
    for (const auto& item : std::filesystem::directory_iterator(directory)) {
        if (!item.is_regular_file()) {
            continue;
        }
        // The comparison is case-sensitive: "setup.exe" is taken, "setup.EXE" is passed over, and
        // so are release.json and other extensions.
        const std::string extension = item.path().extension().string();
        if (extension == ".exe") {
            installers.push_back(item.path());
        } else if (extension == ".7z") {
            data.push_back(item.path());
        }
    }
    if (installers.empty()) {
        throw std::runtime_error(directory.string() + " holds no *.exe installer");
    }
    // directory_iterator gives no guaranteed order. Sorting keeps the file list, and whatever is
    // built from it, the same from run to run.
    std::ranges::sort(installers);
    std::ranges::sort(data);
    for (const auto& path : installers) {
        package.files.push_back(describeFile(path, "installer"));
    }
    for (const auto& path : data) {
        package.files.push_back(describeFile(path, "data"));
    }
    return package;
}

}  // namespace installer::release_server
