#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "foundation/package_names.h"
#include "foundation/preflight_error.h"

namespace installer {

// One artifact of a package, as listed by the release manifest.
struct ManifestFile {
    std::string name;         // file name of the artifact
    std::string role;         // "installer", "data" or "image"
    std::string url;          // absolute immutable download URL
    std::string sha256;       // 64 lower-case hexadecimal characters
    std::uint64_t bytes = 0;  // exact size, 1 .. 2^53 - 1
};

// One package of the release.
struct ManifestPackage {
    std::string platform;            // "windows" or "macos"
    std::string arch;                // "x64", "arm64" or "x86_64"
    std::string minimum_os_version;  // a version number
    std::string format;              // "nsis" or "dmg"
    std::uint64_t installed_bytes = 0;
    std::uint64_t staging_bytes = 0;
    std::vector<ManifestFile> files;  // in manifest order
};

// The validated release manifest.
struct ReleaseManifest {
    std::string version;
    std::string minimum_installer_version;
    std::vector<ManifestPackage> packages;  // in manifest order
    std::string product;                    // always the configured product identifier
};

// What is known about the volume under one directory.
struct VolumeInfo {
    std::string volume_id;  // volume GUID path, else the volume root; empty when not determined
    std::uint64_t free_bytes = 0;  // free space available to the current user
    bool persistent_acls = true;   // the file system keeps access-control lists
    std::string root_path;         // mount point shown to the user, such as "C:\"
};

// The resolved install and cache locations.
struct InstallTarget {
    std::filesystem::path install_dir;  // weakly canonical
    std::filesystem::path cache_dir;    // weakly canonical
    VolumeInfo install_volume;
    VolumeInfo cache_volume;
    VolumeInfo temp_volume;
    std::uint64_t existing_bytes = 0;  // bytes already occupied in place
    std::optional<std::string> installed_version;
    bool needs_elevation = false;
};

// Space the install and the download still need.
struct SpaceSummary {
    std::uint64_t install_bytes = 0;
    std::uint64_t cache_bytes = 0;
    bool shared_volume = false;
};

// The immutable snapshot of a successful preflight; shared only as a pointer to const.
struct PreflightResult {
    std::string version;
    std::string minimum_installer_version;
    std::vector<ManifestPackage> packages;
    std::string product = std::string(kProductId);
    ManifestPackage package;    // the one package pinned for this machine
    std::string manifest_text;  // the manifest body exactly as received
    InstallTarget target;
    SpaceSummary space;
    std::string plan;  // "fresh", "reinstall" or "upgrade"
};

namespace preflight {

// Payload of the preflight worker's completion event. When error is present, result is ignored.
struct Outcome {
    std::shared_ptr<const PreflightResult> result;
    std::optional<PreflightError> error;
};

}  // namespace preflight

}  // namespace installer
