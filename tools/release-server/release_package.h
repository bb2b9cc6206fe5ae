#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

// The release a ReleaseServer serves: what the channel feed announces and the files behind it.
namespace installer::release_server {

// The release-wide values of release.json.
struct ReleaseInfo {
    std::string product = "kestrin-vantrell";
    std::string version = "1.0.0";
    std::string minimumInstallerVersion = "0.4.0";
    std::string platform = "windows";
    std::string arch = "x64";
    std::string minimumOsVersion = "10.0.17763";
    std::uint64_t installedBytes = 268435456;
    std::uint64_t stagingBytes = 536870912;
};

// One package file, read from disk whenever it is served (so files of several GiB cost no
// memory).
struct ReleaseFile {
    std::string name;  // the file's name in the manifest and in its URL
    std::string role;  // "installer" or "data"
    std::filesystem::path path;
    std::uint64_t bytes = 0;
    std::string sha256;  // lower-case hex
};

struct ReleasePackage {
    ReleaseInfo info;
    std::vector<ReleaseFile> files;  // installers first, then data files, each sorted by name
};

// Reads release.json ("version", "minimum_installer_version", "minimum_os_version",
// "installed_bytes", "staging_bytes"; optional "product", "platform", "arch").
// Throws std::runtime_error when it cannot be read or lacks a member.
ReleaseInfo readReleaseInfo(const std::filesystem::path& releaseJson);

// Describes one file: its name, size and SHA-256. Throws std::runtime_error when it cannot be
// read.
ReleaseFile describeFile(const std::filesystem::path& path, std::string role);

// The package of `directory`: every regular "*.exe" file is an installer, every "*.7z" a data
// file; the release values come from `releaseJson` (by default `directory`/release.json).
// Throws std::runtime_error when the directory holds no installer.
ReleasePackage readPackageDirectory(const std::filesystem::path& directory,
                                    const std::filesystem::path& releaseJson = {});

}  // namespace installer::release_server
